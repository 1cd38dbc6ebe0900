#pragma once
// Temporary files that must not outlive an interrupted run: named
// temporaries, where the file system cannot make unnamed ones. The signal
// handler removes them; it may only use what is async-signal-safe, so the
// names live in fixed buffers beside the descriptor of their directory.

#include <signal.h>

namespace quorvex {

// Adds to `set` every signal that ends the run cleanly (Ctrl-C, Ctrl-\,
// SIGTERM, SIGHUP, ...; terminal.cpp gives the reason for each).
void addRunEndingSignals(sigset_t& set);

// Holds back every signal that ends the run cleanly while it lives, so that
// creating a file and registering it for cleanup happen as one step, and so
// that the renames of a commit are never cut short by a signal that can be
// caught.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_{};
};

// Registers the file `name` in the open directory `directory`; returns its
// slot, or -1 when no slot is free or the name is too long.
int registerForCleanup(int directory, const char* name);
void clearCleanup(int slot);
// Removes every registered file. Async-signal-safe.
void removeRegisteredPaths();

// How far the run has got with its output files, for the message of a
// signal that ends it. Every output is committed at once, so there are two.
enum class WrittenSoFar { kNothing = 0, kEverything = 1 };
void recordWritten(WrittenSoFar stage);
// "nothing was written." or what the files hold. Async-signal-safe.
const char* writtenSoFarText();

}  // namespace quorvex
