#pragma once
// The actions that change none of the game's files: --check (with the
// export, picture and page of the universe already in the directory) and
// --route, on any file system, their text given to the caller.

#include <functional>
#include <string>
#include <string_view>

#include "app/run_sequence.h"
#include "platform/file_system.h"

namespace quorvex {

// Where an action's text goes: the program's standard output and error, or
// strings in a test.
struct ActionStreams {
  // Writes text for standard output; false when it could not be written
  // (and the failure has been said).
  std::function<bool(std::string_view)> output;
  // One message for standard error, without the program's name.
  std::function<void(std::string_view)> error;
};

// Checks the files of the current directory and prints the figures and
// faults; then writes the --export, --svg and --html outputs `wanted` names
// (one may be "-": standard output, after the files). 0 when sound and
// written, 1 otherwise (2 for a refused use of a file).
int checkInPlace(FileSystem& fs, const RunOptions& wanted, const ActionStreams& streams);

// Prints the shortest route between two sectors along the warps of the
// universe in the current directory, read under the shared lock a check
// takes, and with `exportPath` also writes it there as JSON (null when there
// is none; "-": standard output, before the route). 0, or 1 when there is
// none or the files cannot be read or are damaged.
int printRoute(FileSystem& fs, int from, int to, const std::string& exportPath, const ActionStreams& streams);

}  // namespace quorvex
