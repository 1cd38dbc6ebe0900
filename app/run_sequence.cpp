#include "app/run_sequence.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "app/console.h"
#include "app/universe_search.h"
#include "nebulae/explode_nebulae.h"
#include "output/game_data_file.h"
#include "output/run_report.h"
#include "output/universe_export.h"
#include "output/universe_map.h"
#include "output/universe_svg.h"
#include "platform/byte_source.h"
#include "platform/cleanup_registry.h"
#include "platform/clock.h"
#include "platform/current_directory.h"
#include "platform/file_update.h"
#include "platform/run_failure.h"
#include "universe/assure_continuity.h"
#include "universe/build_warps.h"
#include "universe/close_warps.h"
#include "universe/number_sectors.h"
#include "universe/place_special_sectors.h"

namespace quorvex {
namespace {

constexpr std::uint64_t kNameFileThreshold = 179;

SpecialSectorHeader readHeaderOrRefuse(FileSystem& fs) {
  std::string image;
  const int error = fs.readFile(kDataFileName, image);
  if (error == ENOENT) throw RunFailure(describeMissingDataFile(kDataFileName, currentDirectoryForMessages()));
  if (error != 0) failWithError(error, std::string("reading ") + kDataFileName);
  if (const auto problem = describeHeaderProblem(kDataFileName, image)) throw RunFailure(*problem);
  return readSpecialSectorHeader(image);
}

// Serves the keys of answers given on the command line, then the keyboard's;
// everything shown goes to the real console, as in an interactive run.
class TypedAnswers : public ConsoleDevice {
 public:
  explicit TypedAnswers(ConsoleDevice& console) : console_(console) {}
  void type(const std::string& keys) { keys_ += keys; }

  int readByte() override {
    return next_ < keys_.size() ? static_cast<unsigned char>(keys_[next_++]) : console_.readByte();
  }
  void clearScreen() override { console_.clearScreen(); }
  void showUnderlineCursor() override { console_.showUnderlineCursor(); }
  bool isInteractive() const override { return console_.isInteractive(); }

 protected:
  void writeBytes(std::string_view bytes) override { console_.write(bytes); }

 private:
  ConsoleDevice& console_;
  std::string keys_;
  std::size_t next_ = 0;
};

std::string coordinateKeys(CoordinatePlacement placement) {
  switch (placement) {
    case CoordinatePlacement::kBefore:
      return "Y1\r";
    case CoordinatePlacement::kAfter:
      return "Y2\r";
    case CoordinatePlacement::kNone:
      break;
  }
  return "N";
}

std::int16_t askCoordinateMode(ConsoleDevice& console) {
  printLine(console, "Add coordinates to nebula names? ;");
  for (;;) {
    const char key = readKey(console);
    if (key == 'Y' || key == 'y') {
      printLine(console, "");
      printLine(console, "Enter 1 for before nebula names, 2 for after: ;");
      const int placement = readNumber(console, 1, 2);
      return static_cast<std::int16_t>(placement * 70 - 105);
    }
    if (key == 'N' || key == 'n') return 41;
  }
}

// Decides the name source: an empty file is deleted, one of 179 bytes or
// more supplies the names. A dry run neither created the file nor deletes
// it: a missing or empty file then supplies no names, as in a real run.
void prepareNameSource(FileSystem& fs, RunState& state, NebulaNameSource& source, bool dryRun) {
  FileInfo info;
  if (const int error = fs.fileInfo(kNameFileName, info)) {
    if (!dryRun || error != ENOENT) failWithError(error, std::string("measuring ") + kNameFileName);
    info.size = 0;
  }
  if (info.size == 0 && dryRun) {
    state.useNameFile = false;
  } else if (info.size == 0) {
    if (const int error = fs.removeFile(kNameFileName)) {
      failWithError(error, std::string("deleting ") + kNameFileName);
    }
    state.useNameFile = false;
  } else {
    state.useNameFile = info.size >= kNameFileThreshold;
  }
  clearCleanup(CleanupSlot::kCreatedNameFile);
  source.useNameFile = state.useNameFile;
  source.maxLength = static_cast<std::size_t>(state.coordinateMode < 0 ? -state.coordinateMode : state.coordinateMode);
  if (state.useNameFile) {
    const int fd = ::open(kNameFileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) failWithError(errno, std::string("reading ") + kNameFileName);
    source.file = std::make_unique<FileByteSource>(fd, std::string("reading ") + kNameFileName);
  }
}

// The picture, the report and the export, once the universe and its map are
// written. The report checks the data file as written; a dry run, which wrote
// none, gives the image it would have written as `dryImage`.
void writeExtraFiles(FileSystem& fs, const RunOptions& options, const UniverseModel& model, const std::string& map,
                     const RunFigures& figures, const std::string* dryImage) {
  if (!options.svgPath.empty()) {
    replaceFileContents(fs, options.svgPath, renderUniverseSvg(model), "writing " + options.svgPath);
  }
  if (!options.reportPath.empty()) {
    std::string image;
    if (dryImage != nullptr) {
      image = *dryImage;
    } else if (const int error = fs.readFile(kDataFileName, image)) {
      failWithError(error, std::string("reading ") + kDataFileName);
    }
    replaceFileContents(fs, options.reportPath, renderRunReport(figures, checkUniverse(image, &map)),
                        "writing " + options.reportPath);
  }
  if (!options.exportPath.empty()) {
    ExportFacts facts{figures.seed, figures.factorAsked, figures.factorAchieved, model.state.orientation, true};
    replaceFileContents(fs, options.exportPath, renderUniverseExport(model, warpTableOf(model), facts),
                        "writing " + options.exportPath);
  }
}

// Lays out the candidates of --tries and returns the search for the report;
// the run then goes on with the chosen seed. When every candidate gave up,
// the first is chosen: its run shows the continuity error as a run would.
SearchSummary chooseUniverse(ConsoleDevice& console, const RunOptions& options, const RunState& state, int factor) {
  SearchSettings settings;
  settings.baseSeed = options.seed ? *options.seed : timeOfDaySeed();
  settings.tries = options.tries;
  settings.metric = options.prefer;
  settings.jobs = options.jobs > 0 ? options.jobs : onlineProcessors();
  settings.factor = factor;
  settings.header = state.header;
  std::size_t shown = 0;
  std::function<void(const SearchProgress&)> progress;
  if (console.isInteractive()) {
    progress = [&](const SearchProgress& now) {
      std::string bar = searchProgressBar(settings, now);
      const std::size_t length = bar.size();
      if (bar.size() < shown) bar.append(shown - bar.size(), ' ');
      shown = length;
      console.write("\r" + bar);
    };
  }
  const SearchOutcome outcome = searchUniverses(settings, progress);
  std::string line = searchSummaryLine(settings, outcome);
  if (shown > 0) {
    // The line takes the bar's place, blanking what the bar showed past it.
    console.write("\r");
    if (line.size() < shown) line.append(shown - line.size(), ' ');
  }
  printLine(console, line);
  printLine(console, "");
  return {settings.baseSeed,
          settings.tries,
          searchMetricName(settings.metric),
          outcome.chosenSeed,
          outcome.score.value_or(0),
          outcome.gaveUp,
          outcome.lowest,
          outcome.median,
          outcome.highest};
}

void printReport(ConsoleDevice& console, int achieved) {
  printLine(console, "");
  printLine(console, "");
  printLine(console, "Done with creation.  Achieved complexity factor:;");
  printLine(console, (achieved >= 0 ? " " : "") + std::to_string(achieved));
  printLine(console, "Enjoy!");
  printLine(console, "");
}

void reportFailure(ConsoleDevice& console, const RunOptions& options, const std::string& message) {
  if (!console.atLineStart()) printLine(console, "");
  printLine(console, message);
  if (options.copyFailure) options.copyFailure(message);
  if (console.isInteractive()) {
    printLine(console, "Hit any key to return to system;");
    console.readByte();
    printLine(console, "");
  }
}

}  // namespace

int runQuorvex(ConsoleDevice& console, FileSystem& fs, const RunOptions& options) {
  bool createdNameFile = false;
  recordWritten(WrittenSoFar::kNothing);
  try {
    recordStep("preparing the run");
    auto model = std::make_unique<UniverseModel>();
    model->random.fixedSeed = options.seed;
    RunState& state = model->state;

    printLine(console, "");
    recordStep("reading obdata.dat");
    state.header = readHeaderOrRefuse(fs);
    recordStep("creating nebulae.txt");
    if (!options.dryRun) {
      const SignalsHeld held;
      if (const int error = fs.createIfMissing(kNameFileName, createdNameFile)) {
        failWithError(error, std::string("creating ") + kNameFileName);
      }
      if (createdNameFile) registerForCleanup(CleanupSlot::kCreatedNameFile, kNameFileName);
    }

    recordStep("asking the questions");
    console.clearScreen();
    printLine(console, "Quorvex -- Orblane post-Kosmogen sector reorganizer");
    printLine(console, "Version " QUORVEX_VERSION " for POSIX systems");
    printLine(console, "");
    console.showUnderlineCursor();

    TypedAnswers answers(console);
    printLine(console, "Enter desired complexity factor (5 to 1800): ;");
    if (options.complexity) answers.type(std::to_string(*options.complexity) + "\r");
    const std::int16_t factor = readNumber(answers, 5, 1800);
    state.complexityBudget = static_cast<std::int16_t>(factor - 5);
    if (options.coordinates) answers.type(coordinateKeys(*options.coordinates));
    state.coordinateMode = askCoordinateMode(answers);
    printLine(console, "");
    printLine(console, "");

    recordStep("building the universe");
    std::optional<SearchSummary> search;
    if (options.tries > 0) {
      search = chooseUniverse(console, options, state, factor);
      model->random.fixedSeed = search->chosenSeed;
    }

    numberSectors(*model, console);
    placeSpecialSectors(*model, console);
    buildAllWarps(*model, console);
    closeWarps(*model, console, state.complexityBudget);

    NebulaNameSource names;
    recordStep("reading nebulae.txt");
    prepareNameSource(fs, state, names, options.dryRun);
    createdNameFile = false;

    int walks = 0;
    recordStep("building the universe");
    assureContinuity(*model, console, &walks);
    recordStep("naming nebulae");
    explodeNebulae(*model, console, names);
    // A screen that has failed ends the run here, before any file changes.
    if (const int error = console.outputError()) failWithError(error, "writing to the screen");
    const int achieved = state.complexityBudget + 5;
    const RunFigures figures{model->random.seedUsed, factor, achieved,      walks,
                             factor - achieved,      search, options.dryRun};
    if (options.dryRun) {
      // Dry run: the game's files are rendered as usual but never written;
      // only the extra outputs are.
      std::string image;
      if (const int error = fs.readFile(kDataFileName, image)) {
        failWithError(error, std::string("reading ") + kDataFileName);
      }
      patchUniverseImage(image, *model, console);
      const std::string map = renderUniverseMap(model->grid, console);
      writeExtraFiles(fs, options, *model, map, figures, &image);
      printReport(console, achieved);
      printLine(console, "Dry run: nothing was written to obdata.dat, UNIVERSE.MAP or nebulae.txt.");
      return 0;
    }
    recordWritten(WrittenSoFar::kWritingDataFile);
    recordStep("writing obdata.dat");
    writeNewUniverse(fs, kDataFileName, *model, console);
    recordWritten(WrittenSoFar::kWritingMap);
    recordStep("writing UNIVERSE.MAP");
    const std::string map = renderUniverseMap(model->grid, console);
    replaceFileContents(fs, kMapFileName, map, std::string("writing ") + kMapFileName);
    recordWritten(WrittenSoFar::kEverything);
    recordStep("writing the picture and the report");
    writeExtraFiles(fs, options, *model, map, figures, nullptr);

    printReport(console, achieved);
    return 0;
  } catch (const RunFailure& failure) {
    if (createdNameFile) fs.removeFile(kNameFileName);
    clearCleanup(CleanupSlot::kCreatedNameFile);
    reportFailure(console, options, failure.what());
  } catch (const RunAbandoned& abandoned) {
    clearCleanup(CleanupSlot::kCreatedNameFile);
    if (options.copyFailure) options.copyFailure(abandoned.what());
  } catch (const std::bad_alloc&) {
    // Nothing unwound the step that was writing: remove what it left.
    removeRegisteredPaths();
    if (createdNameFile) fs.removeFile(kNameFileName);
    clearCleanup(CleanupSlot::kCreatedNameFile);
    reportFailure(console, options, standardFailureText(ENOMEM) + " (" + currentStep() + ")");
  } catch (const std::exception& failure) {
    removeRegisteredPaths();
    if (createdNameFile) fs.removeFile(kNameFileName);
    clearCleanup(CleanupSlot::kCreatedNameFile);
    reportFailure(console, options, std::string("Internal error: ") + failure.what() + " (" + currentStep() + ")");
  }
  return 1;
}

}  // namespace quorvex
