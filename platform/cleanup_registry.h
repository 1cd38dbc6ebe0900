#pragma once
// Temporary files that must not outlive an interrupted run: named
// temporaries, where the file system cannot make unnamed ones. The handler
// of a signal that ends the run removes them (signal_handlers.h); it may only
// use what is async-signal-safe, so the names live in fixed buffers beside
// the descriptor of their directory.

#include "platform/file_system.h"

namespace quorvex {

// Registers the file `name` in the open directory `directory`; returns its
// slot, or -1 when no slot is free or the name is too long.
int registerForCleanup(FileHandle directory, const char* name);
void clearCleanup(int slot);
// Removes every registered file. Async-signal-safe.
void removeRegisteredPaths();

}  // namespace quorvex
