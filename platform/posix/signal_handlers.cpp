#include "platform/signal_handlers.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "errors/exit_status.h"
#include "errors/written_so_far.h"
#include "platform/cleanup_registry.h"
#include "platform/posix/terminal.h"

namespace quorvex {
namespace {

// Async-signal-safe.
void writeText(const char* text) {
  std::size_t size = std::strlen(text);
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The first words of the message of a signal that ends the run.
const char* signalWords(int signal) {
  switch (signal) {
    case SIGINT:
      return "Interrupted";
    case SIGHUP:
      return "Hangup";
    case SIGQUIT:
      return "Quit";
    case SIGUSR1:
      return "User signal 1";
    case SIGUSR2:
      return "User signal 2";
    case SIGALRM:
      return "Alarm clock";
    case SIGVTALRM:
      return "Virtual timer expired";
    case SIGPROF:
      return "Profiling timer expired";
    case SIGXCPU:
      return "CPU time limit exceeded";
#ifdef SIGIO
    case SIGIO:
      return "I/O possible";
#endif
#ifdef SIGPWR
    case SIGPWR:
      return "Power failure";
#endif
#ifdef SIGSTKFLT
    case SIGSTKFLT:
      return "Stack fault";
#endif
    case SIGTERM:
      return "Terminated";
    default:
      return nullptr;  // a real-time signal
  }
}

void onSignal(int signal) {
  removeRegisteredPaths();
  restoreConsoleOnSignal();
  writeText("\r\n");
  if (const char* words = signalWords(signal)) {
    writeText(words);
  } else {
    char number[] = "Real-time signal 00";
    number[sizeof number - 3] = static_cast<char>('0' + signal / 10 % 10);
    number[sizeof number - 2] = static_cast<char>('0' + signal % 10);
    writeText(number);
  }
  writeText(": ");
  writeText(writtenSoFarText());
  writeText("\r\n");
  ::_exit(exitStatusForSignal(signal));
}

// Ctrl-Z: hand the shell its terminal settings back while stopped, and take
// single keys up again on resuming, so that the run goes on where it stood.
void onSuspend(int) {
  const int savedErrno = errno;
  releaseTerminalForStop();

  ::signal(SIGTSTP, SIG_DFL);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
  ::raise(SIGTSTP);  // stops here until SIGCONT
  ::sigprocmask(SIG_BLOCK, &suspend, nullptr);
  ::signal(SIGTSTP, onSuspend);

  retakeTerminalAfterStop();
  errno = savedErrno;
}

}  // namespace

// What each signal whose default action ends the process does here:
//
// Handled (terminal and cursor restored, temporary and created files
// removed, the gathered text and a one-line message shown, exit status
// 128 + the signal), because a user, a shell or the system sends them to
// stop a process: SIGINT (Ctrl-C), SIGQUIT (Ctrl-\), SIGTERM, SIGHUP (the
// terminal is gone), SIGXCPU (the CPU time limit; the kernel kills at the
// hard limit anyway), SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO
// (SIGPOLL), SIGPWR, SIGSTKFLT and the real-time signals. The program sets
// no timer, asks for no I/O signal and gives the user signals no meaning, so
// any of these comes from outside and means "stop".
//
// Ignored: SIGPIPE and SIGXFSZ (see ignoreOutputSignals, which main calls
// first, for every action): the write fails with EPIPE or EFBIG and takes
// the normal failure path.
//
// Left fatal, because they mean a fault of the program itself and its state
// can no longer be trusted to clean up: SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT, SIGSYS, SIGTRAP. (SIGKILL and SIGSTOP cannot be caught; Ctrl-Z
// suspends, see onSuspend.)
//
// A signal that is already ignored when the program starts (nohup, a
// background job of a shell without job control) stays ignored.
void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  addRunEndingSignals(action.sa_mask);
  // One call a signal: each handler is set and an ignored signal is set back
  // at once. Held meanwhile, a signal that was ignored cannot reach the
  // handler: setting it back to ignored discards it.
  sigset_t previousMask;
  ::sigprocmask(SIG_BLOCK, &action.sa_mask, &previousMask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&action.sa_mask, signal) != 1) continue;
    struct sigaction previous {};
    if (::sigaction(signal, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
      ::sigaction(signal, &previous, nullptr);
    }
  }
  ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  // A shell that does not do job control has set Ctrl-Z to be ignored; keep it so.
  if (::signal(SIGTSTP, onSuspend) == SIG_IGN) ::signal(SIGTSTP, SIG_IGN);
}

void ignoreOutputSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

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

SignalsKeptFromNewThreads::SignalsKeptFromNewThreads() {
  sigset_t held;
  sigfillset(&held);
  for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP}) sigdelset(&held, fault);
  ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

SignalsKeptFromNewThreads::~SignalsKeptFromNewThreads() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace quorvex
