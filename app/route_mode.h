#pragma once
// --route: the shortest route between two sectors of the universe in the
// game's directory, changing none of its files.

#include <string>

#include "app/mode_streams.h"
#include "platform/file_system.h"

namespace quorvex {

// Prints the shortest route between two sectors along the warps of the
// universe in the current directory, read under the shared lock a check
// takes, and with `exportPath` also writes it there as JSON (null when there
// is none; "-": standard output, before the route). 0, or 1 when there is
// none or the files cannot be read or are damaged.
int printRoute(FileSystem& fs, int from, int to, const std::string& exportPath, const ActionStreams& streams);

}  // namespace quorvex
