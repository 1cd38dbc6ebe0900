#pragma once
// Paths that must not outlive an interrupted run (a half-written temporary
// file, a name file the run created). The signal handler removes them; it
// may only use what is async-signal-safe, so the paths live in fixed buffers.

#include <signal.h>

namespace quorvex {

// Adds to `set` every signal that ends the run cleanly (Ctrl-C, Ctrl-\,
// SIGTERM, SIGHUP, ...; terminal.cpp gives the reason for each).
void addRunEndingSignals(sigset_t& set);

// Holds back every signal that ends the run cleanly while it lives, so that
// creating a file and registering it for cleanup happen as one step.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_{};
};

enum class CleanupSlot { kTemporaryFile = 0, kCreatedNameFile = 1 };

void registerForCleanup(CleanupSlot slot, const char* path);
void clearCleanup(CleanupSlot slot);
// Removes every registered path. Async-signal-safe.
void removeRegisteredPaths();

// How far the run has got with its output files, for the message of a
// signal that ends it.
enum class WrittenSoFar { kNothing = 0, kWritingDataFile = 1, kWritingMap = 2, kEverything = 3 };
void recordWritten(WrittenSoFar stage);
// "nothing was written." and so on. Async-signal-safe.
const char* writtenSoFarText();

}  // namespace quorvex
