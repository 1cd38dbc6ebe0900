#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/check_files.h"
#include "app/command_line.h"
#include "app/game_files.h"
#include "app/run_sequence.h"
#include "output/check_report.h"
#include "output/game_data_file.h"
#include "output/map_view.h"
#include "output/nebula_index.h"
#include "output/universe_export.h"
#include "output/universe_page.h"
#include "output/warp_route.h"
#include "platform/cleanup_registry.h"
#include "platform/commit_record.h"
#include "platform/current_directory.h"
#include "platform/exit_status.h"
#include "platform/file_commit.h"
#include "platform/file_location.h"
#include "platform/file_system.h"
#include "platform/pager.h"
#include "platform/run_failure.h"
#include "platform/shown_text.h"
#include "platform/signal_handlers.h"
#include "platform/standard_streams.h"
#include "platform/system.h"
#include "platform/written_so_far.h"

namespace {

// Writes all of `text` to `fd`; the system error of a failed write, else 0.
// Allocates nothing, so that it can report running out of memory.
int writeAllTo(int fd, std::string_view text) {
  while (!text.empty()) {
    // At most 1 GiB at a time, which every system's write takes.
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(text.size(), std::size_t{1} << 30));
    const ssize_t n = ::write(fd, text.data(), chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return quorvex::kExitSuccess;
}

// "quorvex: <message>" on standard error, the paths and names in it shown
// safely.
void reportError(std::string_view message) {
  writeAllTo(STDERR_FILENO, "quorvex: " + quorvex::shownText(message) + "\n");
}

// "quorvex: write error: No space left on device" on standard error, as
// other tools say when their standard output fails. Returns exit status 1.
int reportWriteError(int error) {
  writeAllTo(STDERR_FILENO, "quorvex: write error: ");
  writeAllTo(STDERR_FILENO, quorvex::systemErrorText(error));
  writeAllTo(STDERR_FILENO, "\n");
  return quorvex::kExitFailure;
}

// Standard output for --help, --version and --check: 0, or 1 after saying
// that the text could not be written.
int writeOutput(std::string_view text) {
  if (const int error = writeAllTo(STDOUT_FILENO, text)) return reportWriteError(error);
  return quorvex::kExitSuccess;
}

// A failure shown on standard output is lost to whoever reads only standard
// error (cron, a log of standard output): unless standard output is a
// terminal or the same file as standard error, it is copied there.
void copyFailureToStandardError(const std::string& message) {
  if (quorvex::standardOutputIsTerminal() || quorvex::standardOutputIsStandardError()) return;
  // Already shown safely on the console.
  writeAllTo(STDERR_FILENO, "quorvex: " + message + "\n");
}

// Writes the universe already in the directory to the --export, --svg and
// --html files that `wanted` names (any may be empty): the files are read
// under the shared lock a check takes, and the outputs are committed as a
// run commits its outputs. 0, or 1 after saying why not.
int writeCheckedUniverse(quorvex::FileSystem& fs, const quorvex::RunOptions& wanted) {
  quorvex::RunOptions options;
  options.exportPath = wanted.exportPath;
  options.svgPath = wanted.svgPath;
  options.htmlPath = wanted.htmlPath;
  quorvex::GameFiles files(fs);
  std::string targets;
  for (const std::string* path : {&wanted.exportPath, &wanted.svgPath, &wanted.htmlPath}) {
    if (!path->empty()) targets += (targets.empty() ? "" : " or ") + *path;
  }
  try {
    quorvex::openGameFiles(fs, options, files, false);
    // Files that a crash left part old and part new are no source to draw from.
    quorvex::RecordState record = quorvex::RecordState::kNone;
    if (const int error = quorvex::inspectCommitRecord(fs, files.directory->fd(), record)) {
      quorvex::failWithError(error, std::string("reading ") + quorvex::kCommitRecordName);
    }
    if (record == quorvex::RecordState::kUnfinished) {
      reportError("nothing written to " + targets + ": " + quorvex::unfinishedCommitText(files.shownDirectory));
      return quorvex::kExitFailure;
    }
    if (files.dataImage.size() < quorvex::kUniverseFileSize) {
      reportError("nothing written to " + targets + ": obdata.dat holds no universe (run quorvex to build one)");
      return quorvex::kExitFailure;
    }
    std::string map;
    const bool haveMap =
        quorvex::readRegularFile(fs, files.directory, quorvex::kMapFileName, quorvex::kDataFileLimit, map) == 0;
    std::vector<quorvex::OutputFile> outputs;
    if (!wanted.svgPath.empty()) {
      std::optional<std::string> svg;
      if (haveMap) svg = quorvex::drawUniverseFiles(files.dataImage, map);
      if (!svg) {
        reportError("nothing written to " + targets + ": " + quorvex::kMapFileName +
                    (haveMap ? " cannot be read as a map" : " is missing") +
                    ", and the picture needs its cells (run quorvex to draw it anew)");
        return quorvex::kExitFailure;
      }
      outputs.push_back({wanted.svgPath, *files.svg, std::move(*svg)});
    }
    if (!wanted.htmlPath.empty()) {
      quorvex::SectorWarpTable warps;
      quorvex::ExportFacts facts;
      const auto model = quorvex::universeOfFiles(files.dataImage, haveMap ? &map : nullptr, warps, facts);
      if (!facts.cellsKnown) {
        reportError("nothing written to " + targets + ": the page draws the cells of " + quorvex::kMapFileName +
                    ", which is missing or no map of the universe (run quorvex to draw it anew)");
        return quorvex::kExitFailure;
      }
      outputs.push_back({wanted.htmlPath, *files.html, quorvex::renderUniversePage(*model, warps, std::nullopt)});
    }
    if (!wanted.exportPath.empty()) {
      outputs.push_back({wanted.exportPath, *files.exported,
                         quorvex::exportUniverseFiles(files.dataImage, haveMap ? &map : nullptr)});
    }
    for (const std::string& warning : quorvex::commitOutputs(fs, outputs, nullptr)) reportError(warning);
  } catch (const quorvex::RunFailure& failure) {
    reportError(failure.what());
    return quorvex::exitStatusOf(failure);
  }
  return quorvex::kExitSuccess;
}

// Changes nothing but the export, picture and page files; prints the figures
// and faults. 0 when sound (and written), 1 otherwise.
int checkInPlace(const quorvex::RunOptions& wanted) {
  quorvex::recordStep("checking the universe files");
  quorvex::SystemFileSystem fs;
  quorvex::UniverseCheck check;
  try {
    check = quorvex::checkUniverseFiles(fs);
  } catch (const quorvex::DirectoryBusy& busy) {
    reportError(busy.what());
    return quorvex::kExitFailure;
  }
  if (writeOutput(quorvex::formatCheckReport(check)) != 0) return quorvex::kExitFailure;
  const bool writes = !wanted.exportPath.empty() || !wanted.svgPath.empty() || !wanted.htmlPath.empty();
  if (writes) {
    if (const int status = writeCheckedUniverse(fs, wanted); status != quorvex::kExitSuccess) return status;
  }
  return check.sound() ? quorvex::kExitSuccess : quorvex::kExitFailure;
}

// Prints the shortest route between two sectors along the warps of the
// universe in the directory, read under the shared lock a check takes, and
// with `exportPath` also writes it there as JSON (null when there is none).
// 0, or 1 when there is none or the files cannot be read.
int printRoute(int from, int to, const std::string& exportPath) {
  quorvex::recordStep("finding the route");
  quorvex::SystemFileSystem fs;
  quorvex::GameFiles files(fs);
  quorvex::RunOptions options;
  options.exportPath = exportPath;
  try {
    quorvex::openGameFiles(fs, options, files, false, !exportPath.empty());
  } catch (const quorvex::RunFailure& failure) {
    reportError(failure.what());
    return quorvex::exitStatusOf(failure);
  }
  if (files.dataImage.size() < quorvex::kUniverseFileSize) {
    reportError(std::string(quorvex::kDataFileName) + " holds no universe; run quorvex to make one");
    return quorvex::kExitFailure;
  }
  const auto route = quorvex::shortestRoute(quorvex::readWarpTable(files.dataImage), from, to);
  if (!exportPath.empty()) {
    // Written also when there is no route, so that a script reads the null.
    std::vector<quorvex::OutputFile> outputs;
    outputs.push_back({exportPath, *files.exported, quorvex::routeJson(from, to, route)});
    try {
      for (const std::string& warning : quorvex::commitOutputs(fs, outputs, nullptr)) reportError(warning);
    } catch (const quorvex::RunFailure& failure) {
      reportError(failure.what());
      return quorvex::exitStatusOf(failure);
    }
  }
  if (!route) {
    reportError("no route from sector " + std::to_string(from) + " to sector " + std::to_string(to) +
                ": no chain of warps leads there");
    return quorvex::kExitFailure;
  }
  return writeOutput(quorvex::formatRoute(*route));
}

// Colours on a terminal that can show them, unless NO_COLOR is set and not
// empty; --color=always and --color=never decide alone.
bool wantColour(quorvex::ColorChoice choice) {
  if (choice != quorvex::ColorChoice::kAuto) return choice == quorvex::ColorChoice::kAlways;
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') return false;
  return quorvex::standardOutputShowsColour();
}

// Prints the map view: through the pager when standard output is a terminal
// narrower or shorter than the map, as git does, so that the operator can
// scroll sideways; else (or with --no-pager) as it is. 0, or 1 when the
// text could not be written or the pager failed.
int printMapView(const std::string& view, std::size_t width, bool pager) {
  int columns = 0;
  int rows = 0;
  const auto lines = static_cast<std::size_t>(std::count(view.begin(), view.end(), '\n'));
  const std::string command = pager ? quorvex::pagerCommand() : std::string();
  if (command.empty() || !quorvex::standardOutputSize(columns, rows) ||
      (static_cast<std::size_t>(columns) >= width && static_cast<std::size_t>(rows) > lines)) {
    return writeOutput(view);
  }
  const quorvex::PagerOutcome outcome = quorvex::runPager(command, view);
  if (!outcome.started) {
    reportError("the pager '" + command + "' could not be started; printing the map as it is (see --no-pager)");
    return writeOutput(view);
  }
  if (outcome.status != 0) {
    reportError("the pager '" + command + "' ended with status " + std::to_string(outcome.status));
    return quorvex::kExitFailure;
  }
  return quorvex::kExitSuccess;
}

// Prints UNIVERSE.MAP for the terminal; the nebulae come from obdata.dat's
// names when it can be read. 1 when the map cannot be read.
int showMap(quorvex::ColorChoice choice, bool pager) {
  quorvex::SystemFileSystem fs;
  quorvex::DirectoryRef directory;
  std::string map;
  int error = quorvex::openGameDirectory(fs, ".", directory);
  // The shared lock of a check: the map and the names are read together,
  // never while a run is replacing them.
  if (error == 0 && directory->readable()) error = fs.lockFile(directory->fd(), false);
  if (error == EWOULDBLOCK) {
    reportError(quorvex::lockRefusalText(fs, directory->fd(), quorvex::currentDirectoryForMessages()));
    return quorvex::kExitFailure;
  }
  if (error == 0) error = quorvex::readRegularFile(fs, directory, quorvex::kMapFileName, quorvex::kDataFileLimit, map);
  if (error != 0) {
    std::string hint;
    if (error == ENOENT) hint = " (run quorvex first: it draws the map when it rebuilds the universe)";
    reportError(std::string("cannot read ") + quorvex::kMapFileName + " in " + quorvex::currentDirectoryForMessages() +
                ": " + quorvex::systemErrorText(error) + hint);
    return quorvex::kExitFailure;
  }
  std::optional<std::array<int, quorvex::kSectorCount + 1>> nebulae;
  std::string data;
  if (wantColour(choice) &&
      quorvex::readRegularFile(fs, directory, quorvex::kDataFileName, quorvex::kDataFileLimit, data) == 0 &&
      data.size() >= quorvex::kUniverseFileSize) {
    quorvex::NebulaNameTable names;
    quorvex::readNameRecords(data, names);
    nebulae = quorvex::nebulaNumbers(names);
  }
  return printMapView(quorvex::renderMapView(map, nebulae ? &*nebulae : nullptr), quorvex::mapViewWidth(map), pager);
}

int run(int argc, char* argv[]) {
  const quorvex::CommandLine line = quorvex::parseCommandLine(argc, argv);
  switch (line.action) {
    case quorvex::CommandAction::kUsageError:
      writeAllTo(STDERR_FILENO, quorvex::usageErrorText(line.error));
      return quorvex::kExitUsage;
    case quorvex::CommandAction::kHelp:
      return writeOutput(quorvex::usageText());
    case quorvex::CommandAction::kVersion:
      return writeOutput(quorvex::versionText());
    case quorvex::CommandAction::kRun:
    case quorvex::CommandAction::kCheck:
    case quorvex::CommandAction::kShow:
    case quorvex::CommandAction::kRoute:
      break;
  }
  if (!line.directory.empty()) {
    if (const int error = quorvex::changeCurrentDirectory(line.directory)) {
      reportError("cannot work in directory '" + line.directory + "': " + quorvex::systemErrorText(error));
      return quorvex::kExitUsage;
    }
  }
  if (line.action == quorvex::CommandAction::kCheck) return checkInPlace(line.run);
  if (line.action == quorvex::CommandAction::kRoute)
    return printRoute(line.routeFrom, line.routeTo, line.run.exportPath);
  if (line.action == quorvex::CommandAction::kShow) return showMap(line.color, line.pager);

  quorvex::describeEverythingWritten(quorvex::kEverythingWrittenText);
  quorvex::installSignalHandlers();
  quorvex::SystemConsole console;
  quorvex::SystemFileSystem fs;
  quorvex::RunOptions options = line.run;
  // A screen that failed is reported once, below, as a write error.
  options.copyFailure = [&console](const std::string& message) {
    if (console.outputError() == 0) copyFailureToStandardError(message);
  };
  const int status = quorvex::runQuorvex(console, fs, options);
  // A screen that failed before the files were written has already ended
  // the run with status 1 and nothing changed. One that failed afterwards
  // leaves status 0, which says that the files hold the new universe; the
  // warning says that the console text is incomplete.
  if (const int error = console.outputError()) reportWriteError(error);
  return status;
}

// A failure that no step caught: "quorvex: Out of memory (checking the
// universe files)" on standard error, anything half-written removed, status 1.
// Allocates nothing.
int reportUncaught(std::string_view text, std::string_view detail = {}) {
  quorvex::removeRegisteredPaths();
  writeAllTo(STDERR_FILENO, "quorvex: ");
  writeAllTo(STDERR_FILENO, text);
  writeAllTo(STDERR_FILENO, detail);
  writeAllTo(STDERR_FILENO, " (");
  writeAllTo(STDERR_FILENO, quorvex::currentStep());
  writeAllTo(STDERR_FILENO, ")\n");
  return quorvex::kExitFailure;
}

}  // namespace

int main(int argc, char* argv[]) {
  quorvex::prepareStandardStreams();
  argv = quorvex::utf8Arguments(argc, argv);
  quorvex::ignoreOutputSignals();
  try {
    return run(argc, argv);
  } catch (const quorvex::RunFailure& failure) {
    // Names its own place.
    quorvex::removeRegisteredPaths();
    reportError(failure.what());
    return quorvex::exitStatusOf(failure);
  } catch (const std::bad_alloc&) {
    return reportUncaught("Out of memory");
  } catch (const std::exception& failure) {
    return reportUncaught("Internal error: ", failure.what());
  } catch (...) {
    return reportUncaught("Internal error");
  }
}
