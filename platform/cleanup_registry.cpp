#include "platform/cleanup_registry.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace quorvex {
namespace {

constexpr int kSlots = 2;
constexpr std::size_t kPathMax = 4096;

char paths[kSlots][kPathMax];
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

void registerForCleanup(CleanupSlot slot, const char* path) {
  const int i = static_cast<int>(slot);
  registered[i] = 0;
  if (std::strlen(path) >= kPathMax) return;
  std::strcpy(paths[i], path);
  registered[i] = 1;
}

void clearCleanup(CleanupSlot slot) { registered[static_cast<int>(slot)] = 0; }

void removeRegisteredPaths() {
  for (int i = 0; i < kSlots; ++i) {
    if (registered[i] != 0) {
      ::unlink(paths[i]);
      registered[i] = 0;
    }
  }
}

void recordWritten(WrittenSoFar stage) { writtenSoFar = static_cast<sig_atomic_t>(stage); }

const char* writtenSoFarText() {
  switch (writtenSoFar) {
    case static_cast<sig_atomic_t>(WrittenSoFar::kWritingDataFile):
      return "obdata.dat is either as it was or the complete new universe; UNIVERSE.MAP was not written.";
    case static_cast<sig_atomic_t>(WrittenSoFar::kWritingMap):
      return "obdata.dat holds the new universe; UNIVERSE.MAP is either as it was or the new map.";
    case static_cast<sig_atomic_t>(WrittenSoFar::kEverything):
      return "obdata.dat and UNIVERSE.MAP hold the new universe.";
    default:
      return "nothing was written.";
  }
}

}  // namespace quorvex
