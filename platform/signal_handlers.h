#pragma once
// The process-wide signal handling of a run: the signals that end it, which
// leave the terminal restored, no half-written file and a one-line message;
// Ctrl-Z, which suspends it with the terminal handed back; and the signals
// an output failure would raise. On Windows the console's control events
// (Ctrl-C, Ctrl-Break, closing the window) take the place of the signals.

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace quorvex {

// Installs the handlers for the signals that end the run (Ctrl-C, Ctrl-\,
// SIGTERM, SIGHUP, ...), which restore the console (terminal.h), remove the
// registered files (cleanup_registry.h), tell what was written
// (written_so_far.h) and end the process with 128 + the signal number; and
// the one for Ctrl-Z. One system call a signal; the output signals are left
// as ignoreOutputSignals set them. Once, before the console is set up.
void installSignalHandlers();

// Ignores the two signals that an output failure would raise (SIGPIPE for a
// closed pipe, SIGXFSZ for a write over the file size limit), so that the
// write fails with EPIPE or EFBIG and is reported as a failure instead.
// Once, at the start of the program, before anything is written.
void ignoreOutputSignals();

#if !defined(_WIN32)
// Adds to `set` every signal that ends the run cleanly (Ctrl-C, Ctrl-\,
// SIGTERM, SIGHUP, ...; signal_handlers.cpp gives the reason for each).
void addRunEndingSignals(sigset_t& set);
#endif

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
#if defined(_WIN32)
  int previous_ = 0;  // how many holds were in force before this one
#else
  sigset_t previous_{};
#endif
};

// Holds back, in the calling thread while it lives, every signal that is not
// a fault of the program (SIGSEGV and the like stay deliverable), so that the
// threads started meanwhile begin with them all held and keep them so: the
// handlers then run on the main thread only, never two at once. The calling
// thread's mask is set back when it ends; a signal that arrived meanwhile is
// then taken there.
class SignalsKeptFromNewThreads {
 public:
  SignalsKeptFromNewThreads();
  ~SignalsKeptFromNewThreads();
  SignalsKeptFromNewThreads(const SignalsKeptFromNewThreads&) = delete;
  SignalsKeptFromNewThreads& operator=(const SignalsKeptFromNewThreads&) = delete;

#if !defined(_WIN32)
 private:
  sigset_t previous_{};
#endif
};

}  // namespace quorvex
