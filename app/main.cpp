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
#include <utility>
#include <vector>

#include "app/check_actions.h"
#include "app/command_line.h"
#include "app/run_sequence.h"
#include "output/game_data_file.h"
#include "output/map_view.h"
#include "output/nebula_index.h"
#include "platform/cleanup_registry.h"
#include "platform/current_directory.h"
#include "platform/exit_status.h"
#include "platform/file_location.h"
#include "platform/file_system.h"
#include "platform/memory_pages.h"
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

// A run whose standard output failed (a closed pipe, a full disk) goes on to
// its end all the same: a run stopped half-way helps nobody. Its status is
// the run's own, and one line on standard error says that the console text
// was cut short and what became of the files.
void reportCutShort(int error, int status, bool dryRun) {
  std::string outcome = "nothing was changed";
  if (status == quorvex::kExitSuccess) {
    outcome = dryRun ? "the dry run completed and left the game's files as they were"
                     : "the run completed and the universe was written";
  }
  writeAllTo(STDERR_FILENO, "quorvex: the console text was cut short (");
  writeAllTo(STDERR_FILENO, quorvex::systemErrorText(error));
  writeAllTo(STDERR_FILENO, "); " + outcome + "\n");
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

// The text of --check and --route: standard output and error.
quorvex::ActionStreams standardStreams() {
  quorvex::ActionStreams streams;
  streams.output = [](std::string_view text) { return writeOutput(text) == quorvex::kExitSuccess; };
  streams.error = [](std::string_view message) { reportError(message); };
  return streams;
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
  // The row letters (the first line) and column numbers (two characters)
  // stay in view where the default pager can keep them.
  const quorvex::PagerOutcome outcome =
      quorvex::runPager(command == quorvex::kDefaultPager ? quorvex::labelledDefaultPager(1, 2) : command, view);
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
  std::string refusal;
  if (error == 0) {
    error = quorvex::readRegularFile(fs, directory, quorvex::kMapFileName, quorvex::kDataFileLimit, map, &refusal);
  }
  if (!refusal.empty()) {
    reportError(refusal);
    return quorvex::kExitFailure;
  }
  if (error != 0) {
    std::string hint;
    if (error == ENOENT) hint = " (run quorvex first: it draws the map when it rebuilds the universe)";
    reportError(std::string("cannot read ") + quorvex::kMapFileName + " in " + quorvex::currentDirectoryForMessages() +
                ": " + quorvex::systemErrorText(error) + hint);
    return quorvex::kExitFailure;
  }
  std::optional<std::array<int, quorvex::kSectorCount + 1>> nebulae;
  std::string data;
  quorvex::NebulaNameTable names{};
  if (wantColour(choice) &&
      quorvex::readRegularFile(fs, directory, quorvex::kDataFileName, quorvex::kDataFileLimit, data) == 0 &&
      data.size() >= quorvex::kUniverseFileSize) {
    quorvex::readNameRecords(data, names);
    nebulae = quorvex::nebulaNumbers(names);
  }
  // In colour, the names of the nebulae in their colours below the map.
  std::string view = quorvex::renderMapView(map, nebulae ? &*nebulae : nullptr);
  if (nebulae) view += quorvex::renderMapKey(names, *nebulae, quorvex::mapViewWidth(map));
  return printMapView(view, quorvex::mapViewWidth(map), pager);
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
  if (line.action == quorvex::CommandAction::kCheck) {
    quorvex::SystemFileSystem fs;
    return quorvex::checkInPlace(fs, line.run, standardStreams());
  }
  if (line.action == quorvex::CommandAction::kRoute) {
    quorvex::SystemFileSystem fs;
    return quorvex::printRoute(fs, line.routeFrom, line.routeTo, line.run.outputPaths[quorvex::kExportOutput], standardStreams());
  }
  if (line.action == quorvex::CommandAction::kShow) return showMap(line.color, line.pager);

  quorvex::describeEverythingWritten(quorvex::kEverythingWrittenText);
  quorvex::installSignalHandlers();
  quorvex::SystemConsole console;
  quorvex::SystemFileSystem fs;
  quorvex::RunOptions options = line.run;
  // A failure the screen could not show goes to standard error whatever
  // standard output is.
  options.copyFailure = [&console](const std::string& message) {
    if (console.outputError() == 0) {
      copyFailureToStandardError(message);
    } else {
      writeAllTo(STDERR_FILENO, "quorvex: " + message + "\n");
    }
  };
  const int status = quorvex::runQuorvex(console, fs, options);
  if (const int error = console.outputError()) reportCutShort(error, status, options.dryRun);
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
  quorvex::keepFreedMemory();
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
