#include "app/run_mode.h"

#include <unistd.h>

#include <string>

#include "app/mode_streams.h"
#include "errors/exit_status.h"
#include "errors/run_failure.h"
#include "errors/written_so_far.h"
#include "gamefile/game_file_names.h"
#include "platform/signal_handlers.h"
#include "platform/standard_streams.h"
#include "platform/system.h"
#include "platform/system_error.h"

namespace quorvex {
namespace {

// A run whose standard output failed (a closed pipe, a full disk) goes on to
// its end all the same: a run stopped half-way helps nobody. Its status is
// the run's own, and one line on standard error says that the console text
// was cut short and what became of the files.
void reportCutShort(int error, int status, bool dryRun) {
  std::string outcome = "nothing was changed";
  if (status == kExitSuccess) {
    outcome = dryRun ? "the dry run completed and left the game's files as they were"
                     : "the run completed and the universe was written";
  }
  writeAllTo(STDERR_FILENO, "quorvex: the console text was cut short (");
  writeAllTo(STDERR_FILENO, systemErrorText(error));
  writeAllTo(STDERR_FILENO, "); " + outcome + "\n");
}

// A failure shown on standard output is lost to whoever reads only standard
// error (cron, a log of standard output): unless standard output is a
// terminal or the same file as standard error, it is copied there.
void copyFailureToStandardError(const std::string& message) {
  if (standardOutputIsTerminal() || standardOutputIsStandardError()) return;
  // Already shown safely on the console.
  writeAllTo(STDERR_FILENO, "quorvex: " + message + "\n");
}

}  // namespace

int runOnConsole(const RunOptions& wanted) {
  describeEverythingWritten(kEverythingWrittenText);
  installSignalHandlers();
  SystemConsole console;
  SystemFileSystem fs;
  RunOptions options = wanted;
  // A failure the screen could not show goes to standard error whatever
  // standard output is.
  options.copyFailure = [&console](const std::string& message) {
    if (console.outputError() == 0) {
      copyFailureToStandardError(message);
    } else {
      writeAllTo(STDERR_FILENO, "quorvex: " + message + "\n");
    }
  };
  const int status = runQuorvex(console, fs, options);
  if (const int error = console.outputError()) reportCutShort(error, status, options.dryRun);
  return status;
}

}  // namespace quorvex
