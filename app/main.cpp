#include <sys/ioctl.h>
#include <sys/stat.h>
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

#include "app/command_line.h"
#include "app/game_files.h"
#include "app/run_sequence.h"
#include "output/check_files.h"
#include "output/check_report.h"
#include "output/game_data_file.h"
#include "output/map_view.h"
#include "output/nebula_index.h"
#include "output/universe_export.h"
#include "platform/cleanup_registry.h"
#include "platform/file_commit.h"
#include "platform/file_location.h"
#include "platform/file_system.h"
#include "platform/run_failure.h"
#include "platform/signal_handlers.h"
#include "platform/terminal.h"

namespace {

constexpr int kUsageStatus = 2;

// Writes all of `text` to `fd`; the system error of a failed write, else 0.
// Allocates nothing, so that it can report running out of memory.
int writeAllTo(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// "quorvex: write error: No space left on device" on standard error, as
// other tools say when their standard output fails. Returns exit status 1.
int reportWriteError(int error) {
  writeAllTo(STDERR_FILENO, "quorvex: write error: ");
  writeAllTo(STDERR_FILENO, std::strerror(error));
  writeAllTo(STDERR_FILENO, "\n");
  return 1;
}

// Standard output for --help, --version and --check: 0, or 1 after saying
// that the text could not be written.
int writeOutput(std::string_view text) {
  if (const int error = writeAllTo(STDOUT_FILENO, text)) return reportWriteError(error);
  return 0;
}

// A failure shown on standard output is lost to whoever reads only standard
// error (cron, a log of standard output): unless standard output is a
// terminal or the same file as standard error, it is copied there.
void copyFailureToStandardError(const std::string& message) {
  if (::isatty(STDOUT_FILENO)) return;
  struct stat out {};
  struct stat err {};
  if (::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
      out.st_ino == err.st_ino) {
    return;
  }
  writeAllTo(STDERR_FILENO, "quorvex: " + message + "\n");
}

// Writes the universe already in the directory as JSON to `exportPath`: the
// files are read under the shared lock a check takes, and the export is
// committed as a run commits its outputs. 0, or 1 after saying why not.
int exportCheckedUniverse(quorvex::FileSystem& fs, const std::string& exportPath) {
  quorvex::RunOptions options;
  options.exportPath = exportPath;
  quorvex::GameFiles files(fs);
  try {
    quorvex::openGameFiles(fs, options, files, false);
    if (files.dataImage.size() < quorvex::kUniverseFileSize) {
      writeAllTo(STDERR_FILENO, "quorvex: nothing exported to " + exportPath + ": obdata.dat holds no universe\n");
      return 1;
    }
    std::string map;
    const bool haveMap =
        quorvex::readRegularFile(fs, files.directory, quorvex::kMapFileName, quorvex::kDataFileLimit, map) == 0;
    std::vector<quorvex::OutputFile> outputs;
    outputs.push_back(
        {exportPath, *files.exported, quorvex::exportUniverseFiles(files.dataImage, haveMap ? &map : nullptr)});
    for (const std::string& warning : quorvex::commitOutputs(fs, outputs, nullptr)) {
      writeAllTo(STDERR_FILENO, "quorvex: " + warning + "\n");
    }
  } catch (const quorvex::RunFailure& failure) {
    writeAllTo(STDERR_FILENO, std::string("quorvex: ") + failure.what() + "\n");
    return 1;
  }
  return 0;
}

// Changes nothing but the export file; prints the figures and faults. 0 when
// sound (and exported), 1 otherwise.
int checkInPlace(const std::string& exportPath) {
  quorvex::recordStep("checking the universe files");
  quorvex::PosixFileSystem fs;
  quorvex::UniverseCheck check;
  try {
    check = quorvex::checkUniverseFiles(fs);
  } catch (const quorvex::DirectoryBusy& busy) {
    writeAllTo(STDERR_FILENO, std::string("quorvex: ") + busy.what() + "\n");
    return 1;
  }
  if (writeOutput(quorvex::formatCheckReport(check)) != 0) return 1;
  if (!exportPath.empty() && exportCheckedUniverse(fs, exportPath) != 0) return 1;
  return check.sound() ? 0 : 1;
}

// Colours on a terminal that can show them, unless NO_COLOR is set and not
// empty; --color=always and --color=never decide alone.
bool wantColour(quorvex::ColorChoice choice) {
  if (choice != quorvex::ColorChoice::kAuto) return choice == quorvex::ColorChoice::kAlways;
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') return false;
  const char* term = std::getenv("TERM");
  return ::isatty(STDOUT_FILENO) == 1 && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

// Prints UNIVERSE.MAP for the terminal; the nebulae come from obdata.dat's
// names when it can be read. 1 when the map cannot be read or is wider than
// the terminal.
int showMap(quorvex::ColorChoice choice) {
  quorvex::PosixFileSystem fs;
  quorvex::DirectoryRef directory;
  std::string map;
  int error = quorvex::openGameDirectory(fs, ".", directory);
  if (error == 0) error = quorvex::readRegularFile(fs, directory, quorvex::kMapFileName, quorvex::kDataFileLimit, map);
  if (error != 0) {
    writeAllTo(STDERR_FILENO,
               std::string("quorvex: cannot read ") + quorvex::kMapFileName + ": " + std::strerror(error) + "\n");
    return 1;
  }
  winsize size{};
  const std::size_t width = quorvex::mapViewWidth(map);
  if (::isatty(STDOUT_FILENO) == 1 && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      size.ws_col < width) {
    writeAllTo(STDERR_FILENO, std::string("quorvex: ") + quorvex::kMapFileName + " needs a terminal " +
                                  std::to_string(width) + " columns wide; this one has " + std::to_string(size.ws_col) +
                                  "\n");
    return 1;
  }
  std::optional<std::array<int, quorvex::kSectorCount + 1>> nebulae;
  std::string data;
  if (wantColour(choice) &&
      quorvex::readRegularFile(fs, directory, quorvex::kDataFileName, quorvex::kDataFileLimit, data) == 0 &&
      data.size() >= quorvex::kUniverseFileSize) {
    quorvex::NebulaNameTable names;
    for (int s = 1; s <= quorvex::kSectorCount; ++s) {
      const std::size_t at = quorvex::nameRecordOffset(s);
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), quorvex::kNameRecordSize, names[s].begin());
    }
    nebulae = quorvex::nebulaNumbers(names);
  }
  return writeOutput(quorvex::renderMapView(map, nebulae ? &*nebulae : nullptr));
}

int run(int argc, char* argv[]) {
  const quorvex::CommandLine line = quorvex::parseCommandLine(argc, argv);
  switch (line.action) {
    case quorvex::CommandAction::kUsageError:
      writeAllTo(STDERR_FILENO, quorvex::usageErrorText(line.error));
      return kUsageStatus;
    case quorvex::CommandAction::kHelp:
      return writeOutput(quorvex::usageText());
    case quorvex::CommandAction::kVersion:
      return writeOutput(quorvex::versionText());
    case quorvex::CommandAction::kRun:
    case quorvex::CommandAction::kCheck:
    case quorvex::CommandAction::kShow:
      break;
  }
  if (!line.directory.empty() && ::chdir(line.directory.c_str()) != 0) {
    const int error = errno;
    writeAllTo(STDERR_FILENO,
               "quorvex: cannot work in directory '" + line.directory + "': " + std::strerror(error) + "\n");
    return kUsageStatus;
  }
  if (line.action == quorvex::CommandAction::kCheck) return checkInPlace(line.run.exportPath);
  if (line.action == quorvex::CommandAction::kShow) return showMap(line.color);

  quorvex::installSignalHandlers();
  quorvex::TerminalConsole console;
  quorvex::PosixFileSystem fs;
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
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  quorvex::ignoreOutputSignals();
  try {
    return run(argc, argv);
  } catch (const quorvex::RunFailure& failure) {
    // Names its own place.
    quorvex::removeRegisteredPaths();
    writeAllTo(STDERR_FILENO, "quorvex: ");
    writeAllTo(STDERR_FILENO, failure.what());
    writeAllTo(STDERR_FILENO, "\n");
    return 1;
  } catch (const std::bad_alloc&) {
    return reportUncaught("Out of memory");
  } catch (const std::exception& failure) {
    return reportUncaught("Internal error: ", failure.what());
  } catch (...) {
    return reportUncaught("Internal error");
  }
}
