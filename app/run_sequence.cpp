#include "app/run_sequence.h"

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/game_files.h"
#include "nebulae/explode_nebulae.h"
#include "output/game_data_file.h"
#include "output/run_report.h"
#include "output/universe_map.h"
#include "output/universe_svg.h"
#include "platform/cleanup_registry.h"
#include "platform/file_commit.h"
#include "platform/file_location.h"
#include "platform/run_failure.h"
#include "universe/assure_continuity.h"
#include "universe/build_warps.h"
#include "universe/close_warps.h"
#include "universe/number_sectors.h"
#include "universe/place_special_sectors.h"

namespace quorvex {
namespace {

constexpr std::uint64_t kNameFileThreshold = 179;

SpecialSectorHeader readHeaderOrRefuse(const std::string& image) {
  const SpecialSectorHeader header = readSpecialSectorHeader(image);
  if (const auto problem = describeBadHeaderField(header)) {
    throw RunFailure(std::string(kDataFileName) + ": " + *problem);
  }
  return header;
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

// Decides the name source: an empty file is deleted when the run commits,
// one of 179 bytes or more supplies the names; without one the built-in
// names serve.
void prepareNameSource(FileSystem& fs, const GameFiles& files, RunState& state, NebulaNameSource& source,
                       bool& deleteNameFile) {
  FileStatus status;
  if (files.namesFd >= 0) {
    if (const int error = fs.statOpen(files.namesFd, status)) {
      failWithError(error, std::string("measuring ") + kNameFileName);
    }
  }
  deleteNameFile = files.namesFd >= 0 && status.size == 0;
  state.useNameFile = files.namesFd >= 0 && status.size >= kNameFileThreshold;
  source.useNameFile = state.useNameFile;
  source.maxLength = static_cast<std::size_t>(state.coordinateMode < 0 ? -state.coordinateMode : state.coordinateMode);
  if (state.useNameFile) {
    if (const int error = readWhole(fs, files.namesFd, status.size, source.fileBytes)) {
      failWithError(error, std::string("reading ") + kNameFileName);
    }
  }
}

// Everything the run writes, renamed in this order: obdata.dat last, so
// that a run that finds the new universe finds everything else new too.
std::vector<OutputFile> planOutputs(GameFiles& files, const RunOptions& options, std::string svg, std::string report,
                                    std::string map, bool deleteNameFile, std::string image) {
  std::vector<OutputFile> outputs;
  if (files.svg) outputs.push_back({options.svgPath, *files.svg, std::move(svg)});
  if (files.report) outputs.push_back({options.reportPath, *files.report, std::move(report)});
  outputs.push_back({kMapFileName, files.map, std::move(map)});
  if (deleteNameFile) {
    // The name itself goes, as it always has, not the file a link points at.
    OutputFile names{kNameFileName, files.names, {}};
    names.target.directory = files.directory;
    names.target.directoryStatus = files.directoryStatus;
    names.target.shownDirectory = files.shownDirectory;
    names.target.name = kNameFileName;
    names.remove = true;
    outputs.push_back(std::move(names));
  }
  OutputFile data{kDataFileName, files.data, std::move(image)};
  data.oldContents = &files.dataImage;
  outputs.push_back(std::move(data));
  return outputs;
}

void printReport(ConsoleDevice& console, int achieved) {
  printLine(console, "");
  printLine(console, "");
  printLine(console, "Done with creation.  Achieved complexity factor:;");
  printLine(console, (achieved >= 0 ? " " : "") + std::to_string(achieved));
  printLine(console, "Enjoy!");
  printLine(console, "");
}

void reportFailure(ConsoleDevice& console, const std::string& message) {
  if (!console.atLineStart()) printLine(console, "");
  printLine(console, message);
  if (console.isInteractive()) {
    printLine(console, "Hit any key to return to system;");
    console.readByte();
    printLine(console, "");
  }
}

}  // namespace

int runQuorvex(ConsoleDevice& console, FileSystem& fs, const RunOptions& options) {
  recordWritten(WrittenSoFar::kNothing);
  try {
    auto model = std::make_unique<UniverseModel>();
    model->random.fixedSeed = options.seed;
    RunState& state = model->state;

    printLine(console, "");
    GameFiles files(fs);
    openGameFiles(fs, options, files);
    removeWhatKilledRunsLeft(fs, files);
    state.header = readHeaderOrRefuse(files.dataImage);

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

    numberSectors(*model, console);
    placeSpecialSectors(*model, console);
    buildAllWarps(*model, console);
    closeWarps(*model, console, state.complexityBudget);

    NebulaNameSource names;
    bool deleteNameFile = false;
    prepareNameSource(fs, files, state, names, deleteNameFile);

    int walks = 0;
    assureContinuity(*model, console, &walks);
    explodeNebulae(*model, console, names);

    // Every output is rendered in memory first; only then is any file touched.
    refuseUnwritableDataFile(fs, files);
    std::string image = files.dataImage;
    patchUniverseImage(image, *model, console);
    std::string map = renderUniverseMap(model->grid, console);
    const int achieved = state.complexityBudget + 5;
    const RunFigures figures{model->random.seedUsed, factor, achieved, walks, factor - achieved};
    std::string svg = files.svg ? renderUniverseSvg(*model) : std::string();
    std::string report = files.report ? renderRunReport(figures, checkUniverse(image, &map)) : std::string();
    std::vector<OutputFile> outputs = planOutputs(files, options, std::move(svg), std::move(report), std::move(map),
                                                  deleteNameFile, std::move(image));
    const std::vector<std::string> warnings = commitOutputs(fs, outputs);

    printReport(console, achieved);
    for (const std::string& warning : warnings) printLine(console, warning);
    return 0;
  } catch (const UsageRefusal& refusal) {
    reportFailure(console, refusal.what());
    return 2;
  } catch (const RunFailure& failure) {
    reportFailure(console, failure.what());
  } catch (const RunAbandoned&) {
  } catch (const std::bad_alloc&) {
    reportFailure(console, "Out of memory (building the universe)");
  }
  return 1;
}

}  // namespace quorvex
