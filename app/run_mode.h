#pragma once
// The run on the program's own console and files: the dialogue, the new
// universe and its commit, with what the program's streams need around it.

#include "app/run_sequence.h"

namespace quorvex {

// Runs quorvex on the console and the files of the current directory, with
// the signal handlers and the cleanup of a run; a failure the screen could
// not show, and a console text cut short, are said on standard error.
// Returns the run's exit status.
int runOnConsole(const RunOptions& wanted);

}  // namespace quorvex
