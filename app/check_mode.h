#pragma once
// --check: the files of the game's directory checked, changing none of
// them, with the export, picture and page of the universe already there.

#include "app/mode_streams.h"
#include "app/run_sequence.h"
#include "platform/file_system.h"

namespace quorvex {

// Checks the files of the current directory and prints the figures and
// faults; then writes the extra outputs `wanted` names that --check writes
// (one may be "-": standard output, after the files). 0 when sound and
// written, 1 otherwise (2 for a refused use of a file).
int checkInPlace(FileSystem& fs, const RunOptions& wanted, const ActionStreams& streams);

}  // namespace quorvex
