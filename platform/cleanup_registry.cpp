/*
 * Keeps a fixed table of temporary files to unlink when a signal ends the run, and a flag for the
 * message on what was written. It uses no heap, so the handler can walk the table at any moment.
 * SignalsHeld blocks those signals for the length of a scope and then restores the earlier mask.
 */
#include "platform/cleanup_registry.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace quorvex {
namespace {

constexpr int kSlots = 8;
constexpr std::size_t kNameMax = 256;

char names[kSlots][kNameMax];
int directories[kSlots];
volatile sig_atomic_t registered[kSlots];
volatile sig_atomic_t writtenSoFar = 0;

}  // namespace

void addRunEndingSignals(sigset_t& set) {
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) {
    sigaddset(&set, signal);
  }
#ifdef SIGIO
  sigaddset(&set, SIGIO);
#endif
#ifdef SIGPWR
  sigaddset(&set, SIGPWR);
#endif
#ifdef SIGSTKFLT
  sigaddset(&set, SIGSTKFLT);
#endif
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
#endif
}

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  addRunEndingSignals(held);
  ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

int registerForCleanup(int directory, const char* name) {
  // The longest name has 255 bytes, which leaves room for the closing zero.
  if (std::strlen(name) >= kNameMax) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (registered[i] != 0) continue;
    std::strcpy(names[i], name);
    directories[i] = directory;
    // Set last, after name and directory, because a set flag tells removeRegisteredPaths that the
    // slot can be used.
    registered[i] = 1;
    return i;
  }
  return -1;
}

void clearCleanup(int slot) {
  // A slot of -1 from a failed registration is accepted and does nothing.
  if (slot >= 0 && slot < kSlots) registered[slot] = 0;
}

void removeRegisteredPaths() {
  for (int i = 0; i < kSlots; ++i) {
    if (registered[i] != 0) {
      ::unlinkat(directories[i], names[i], 0);
      registered[i] = 0;
    }
  }
}

void recordWritten(WrittenSoFar stage) { writtenSoFar = static_cast<sig_atomic_t>(stage); }

const char* writtenSoFarText() {
  if (writtenSoFar == static_cast<sig_atomic_t>(WrittenSoFar::kEverything)) {
    return "obdata.dat and UNIVERSE.MAP hold the new universe.";
  }
  return "nothing was written.";
}

}  // namespace quorvex
