#include "app/run_sequence.h"

#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "app/console.h"
#include "nebulae/explode_nebulae.h"
#include "output/game_data_file.h"
#include "output/run_report.h"
#include "output/universe_map.h"
#include "output/universe_svg.h"
#include "platform/byte_source.h"
#include "platform/cleanup_registry.h"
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
// more supplies the names.
void prepareNameSource(FileSystem& fs, RunState& state, NebulaNameSource& source) {
  FileInfo info;
  if (const int error = fs.fileInfo(kNameFileName, info)) {
    failWithError(error, std::string("measuring ") + kNameFileName);
  }
  if (info.size == 0) {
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

// The picture and the report, once the universe and its map are written.
void writeExtraFiles(FileSystem& fs, const RunOptions& options, const UniverseModel& model, const std::string& map,
                     const RunFigures& figures) {
  if (!options.svgPath.empty()) {
    replaceFileContents(fs, options.svgPath, renderUniverseSvg(model), "writing " + options.svgPath);
  }
  if (options.reportPath.empty()) return;
  std::string image;
  if (const int error = fs.readFile(kDataFileName, image)) {
    failWithError(error, std::string("reading ") + kDataFileName);
  }
  replaceFileContents(fs, options.reportPath, renderRunReport(figures, checkUniverse(image, &map)),
                      "writing " + options.reportPath);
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
    auto model = std::make_unique<UniverseModel>();
    model->random.fixedSeed = options.seed;
    RunState& state = model->state;

    printLine(console, "");
    state.header = readHeaderOrRefuse(fs);
    {
      const SignalsHeld held;
      if (const int error = fs.createIfMissing(kNameFileName, createdNameFile)) {
        failWithError(error, std::string("creating ") + kNameFileName);
      }
      if (createdNameFile) registerForCleanup(CleanupSlot::kCreatedNameFile, kNameFileName);
    }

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
    prepareNameSource(fs, state, names);
    createdNameFile = false;

    int walks = 0;
    assureContinuity(*model, console, &walks);
    explodeNebulae(*model, console, names);
    recordWritten(WrittenSoFar::kWritingDataFile);
    writeNewUniverse(fs, kDataFileName, *model, console);
    recordWritten(WrittenSoFar::kWritingMap);
    const std::string map = renderUniverseMap(model->grid, console);
    replaceFileContents(fs, kMapFileName, map, std::string("writing ") + kMapFileName);
    recordWritten(WrittenSoFar::kEverything);
    const int achieved = state.complexityBudget + 5;
    writeExtraFiles(fs, options, *model, map, {model->random.seedUsed, factor, achieved, walks, factor - achieved});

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
    if (createdNameFile) fs.removeFile(kNameFileName);
    clearCleanup(CleanupSlot::kCreatedNameFile);
    reportFailure(console, options, "Out of memory (building the universe)");
  }
  return 1;
}

}  // namespace quorvex
