#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/run_sequence.h"
#include "output/universe_check.h"
#include "platform/cleanup_registry.h"
#include "platform/file_system.h"
#include "platform/run_failure.h"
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

// Changes nothing; prints the figures and faults. 0 when sound, 1 otherwise.
int checkInPlace() {
  quorvex::recordStep("checking the universe files");
  quorvex::PosixFileSystem fs;
  const quorvex::UniverseCheck check = quorvex::checkUniverseFiles(fs);
  const int status = check.sound() ? 0 : 1;
  return writeOutput(quorvex::formatCheckReport(check)) != 0 ? 1 : status;
}

int run(int argc, char* argv[]) {
  const quorvex::CommandLine line = quorvex::parseCommandLine(argc, argv);
  switch (line.action) {
    case quorvex::CommandAction::kUsageError:
      writeAllTo(STDERR_FILENO, "quorvex: " + line.error + "\n" + quorvex::usageText());
      return kUsageStatus;
    case quorvex::CommandAction::kHelp:
      return writeOutput(quorvex::usageText());
    case quorvex::CommandAction::kVersion:
      return writeOutput(quorvex::versionText());
    case quorvex::CommandAction::kRun:
    case quorvex::CommandAction::kCheck:
      break;
  }
  if (!line.directory.empty() && ::chdir(line.directory.c_str()) != 0) {
    const int error = errno;
    writeAllTo(STDERR_FILENO,
               "quorvex: cannot work in directory '" + line.directory + "': " + std::strerror(error) + "\n");
    return kUsageStatus;
  }
  if (line.action == quorvex::CommandAction::kCheck) return checkInPlace();

  quorvex::TerminalConsole console;
  quorvex::PosixFileSystem fs;
  const int status = quorvex::runQuorvex(console, fs, line.run);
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
