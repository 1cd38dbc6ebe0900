#include "platform/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/cleanup_registry.h"
#include "platform/run_failure.h"

namespace quorvex {
namespace {

termios savedSettings;
termios rawSettings;
volatile sig_atomic_t settingsSaved = 0;
volatile sig_atomic_t cursorShaped = 0;

constexpr char kCursorDefault[] = "\x1b[0 q";
constexpr char kCursorUnderline[] = "\x1b[4 q\x1b[?25h";

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the screen is gone; nothing more can be shown
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe: only tcsetattr and write.
void restoreTerminal() {
  if (cursorShaped != 0) {
    writeAll(STDOUT_FILENO, kCursorDefault, sizeof kCursorDefault - 1);
    cursorShaped = 0;
  }
  if (settingsSaved != 0) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedSettings);
    settingsSaved = 0;
  }
}

void onSignal(int signal) {
  restoreTerminal();
  removeRegisteredPaths();
  const char* what = signal == SIGINT ? "\r\nInterrupted: " : signal == SIGHUP ? "\r\nHangup: " : "\r\nTerminated: ";
  writeAll(STDOUT_FILENO, what, std::strlen(what));
  const char* written = writtenSoFarText();
  writeAll(STDOUT_FILENO, written, std::strlen(written));
  writeAll(STDOUT_FILENO, "\r\n", 2);
  ::_exit(128 + signal);
}

// Ctrl-Z: hand the shell its terminal settings back while stopped, and take
// single keys up again on resuming, so that the run goes on where it stood.
void onSuspend(int) {
  const int savedErrno = errno;
  if (settingsSaved != 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
  if (cursorShaped != 0) writeAll(STDOUT_FILENO, kCursorDefault, sizeof kCursorDefault - 1);

  ::signal(SIGTSTP, SIG_DFL);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
  ::raise(SIGTSTP);  // stops here until SIGCONT
  ::sigprocmask(SIG_BLOCK, &suspend, nullptr);
  ::signal(SIGTSTP, onSuspend);

  if (settingsSaved != 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &rawSettings);
  if (cursorShaped != 0) writeAll(STDOUT_FILENO, kCursorUnderline, sizeof kCursorUnderline - 1);
  errno = savedErrno;
}

}  // namespace

TerminalConsole::TerminalConsole() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  // A closed screen must not kill the run halfway through a file update.
  ::signal(SIGPIPE, SIG_IGN);
  // A shell that does not do job control has set Ctrl-Z to be ignored; keep it so.
  if (::signal(SIGTSTP, onSuspend) == SIG_IGN) ::signal(SIGTSTP, SIG_IGN);

  if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &savedSettings) == 0) {
    settingsSaved = 1;
    std::atexit(restoreTerminal);
    rawSettings = savedSettings;
    // Single keys without echo; Enter stays CR. Signals stay on so that
    // Ctrl-C can end the run and Ctrl-Z suspend it.
    rawSettings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
    rawSettings.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
    rawSettings.c_cc[VMIN] = 1;
    rawSettings.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &rawSettings);
  }
}

TerminalConsole::~TerminalConsole() { restoreTerminal(); }

int TerminalConsole::readByte() {
  unsigned char key = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &key, 1);
    if (n == 1) return key;
    if (n == 0) return -1;
    if (errno != EINTR) failWithError(errno, "reading the keyboard");
  }
}

void TerminalConsole::clearScreen() {
  if (::isatty(STDOUT_FILENO)) writeBytes("\x1b[H\x1b[2J");
}

void TerminalConsole::showUnderlineCursor() {
  if (!::isatty(STDOUT_FILENO)) return;
  cursorShaped = 1;
  writeBytes(kCursorUnderline);
}

bool TerminalConsole::isInteractive() const { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

void TerminalConsole::writeBytes(std::string_view bytes) { writeAll(STDOUT_FILENO, bytes.data(), bytes.size()); }

}  // namespace quorvex
