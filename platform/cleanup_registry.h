#pragma once
// Paths that must not outlive an interrupted run (a half-written temporary
// file, a name file the run created). The signal handler removes them; it
// may only use what is async-signal-safe, so the paths live in fixed buffers.

namespace quorvex {

enum class CleanupSlot { kTemporaryFile = 0, kCreatedNameFile = 1 };

void registerForCleanup(CleanupSlot slot, const char* path);
void clearCleanup(CleanupSlot slot);
// Removes every registered path. Async-signal-safe.
void removeRegisteredPaths();

}  // namespace quorvex
