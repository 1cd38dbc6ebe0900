// The program: the command line parsed, the mode it asks for run, and
// every failure that leaves a mode said here, with its exit status.

#include <unistd.h>

#include <exception>
#include <new>
#include <string_view>

#include "app/check_mode.h"
#include "app/command_line.h"
#include "app/mode_streams.h"
#include "app/output_kinds.h"
#include "app/route_mode.h"
#include "app/run_mode.h"
#include "app/show_mode.h"
#include "errors/exit_status.h"
#include "errors/run_failure.h"
#include "platform/cleanup_registry.h"
#include "platform/current_directory.h"
#include "platform/memory_pages.h"
#include "platform/signal_handlers.h"
#include "platform/standard_streams.h"
#include "platform/system.h"
#include "platform/system_error.h"

namespace {

// Runs the mode the command line asks for; its exit status.
int run(int argc, char* argv[]) {
  const quorvex::CommandLine line = quorvex::parseCommandLine(argc, argv);
  switch (line.action) {
    case quorvex::CommandAction::kUsageError:
      quorvex::writeAllTo(STDERR_FILENO, quorvex::usageErrorText(line.error));
      return quorvex::kExitUsage;
    case quorvex::CommandAction::kHelp:
      return quorvex::writeOutput(quorvex::usageText());
    case quorvex::CommandAction::kVersion:
      return quorvex::writeOutput(quorvex::versionText());
    case quorvex::CommandAction::kRun:
    case quorvex::CommandAction::kCheck:
    case quorvex::CommandAction::kShow:
    case quorvex::CommandAction::kRoute:
      break;
  }
  if (!line.directory.empty()) {
    if (const int error = quorvex::changeCurrentDirectory(line.directory)) {
      quorvex::reportError("cannot work in directory '" + line.directory + "': " + quorvex::systemErrorText(error));
      return quorvex::kExitUsage;
    }
  }
  if (line.action == quorvex::CommandAction::kCheck) {
    quorvex::SystemFileSystem fs;
    return quorvex::checkInPlace(fs, line.run, quorvex::standardStreams());
  }
  if (line.action == quorvex::CommandAction::kRoute) {
    quorvex::SystemFileSystem fs;
    return quorvex::printRoute(fs, line.routeFrom, line.routeTo, line.run.outputPaths[quorvex::kExportOutput],
                               quorvex::standardStreams());
  }
  if (line.action == quorvex::CommandAction::kShow) return quorvex::showMap(line.color, line.pager);
  return quorvex::runOnConsole(line.run);
}

// A failure that no step caught: "quorvex: Out of memory (checking the
// universe files)" on standard error, anything half-written removed, status 1.
// Allocates nothing.
int reportUncaught(std::string_view text, std::string_view detail = {}) {
  quorvex::removeRegisteredPaths();
  quorvex::writeAllTo(STDERR_FILENO, "quorvex: ");
  quorvex::writeAllTo(STDERR_FILENO, text);
  quorvex::writeAllTo(STDERR_FILENO, detail);
  quorvex::writeAllTo(STDERR_FILENO, " (");
  quorvex::writeAllTo(STDERR_FILENO, quorvex::currentStep());
  quorvex::writeAllTo(STDERR_FILENO, ")\n");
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
    quorvex::reportError(failure.what());
    return quorvex::exitStatusOf(failure);
  } catch (const std::bad_alloc&) {
    return reportUncaught("Out of memory");
  } catch (const std::exception& failure) {
    return reportUncaught("Internal error: ", failure.what());
  } catch (...) {
    return reportUncaught("Internal error");
  }
}
