#include "platform/posix/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/system_error.h"

namespace quorvex {
namespace {

termios savedSettings;
termios rawSettings;
volatile sig_atomic_t settingsSaved = 0;
volatile sig_atomic_t cursorShaped = 0;

constexpr char kCursorDefault[] = "\x1b[0 q";
constexpr char kCursorUnderline[] = "\x1b[4 q\x1b[?25h";

// Text for a screen that is no terminal, waiting for the next line end. A
// fixed buffer, so that the signal handler can write it out. `flushing` is
// set while the program itself writes the buffer: a signal then skips it
// rather than showing it twice.
char gathered[4096];
volatile sig_atomic_t gatheredSize = 0;
volatile sig_atomic_t flushing = 0;
bool gathering = false;
int firstWriteError = 0;

// Writes all of `data`; the system error of a failed write, else 0.
// Async-signal-safe.
int writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

void noteWriteError(int error) {
  if (firstWriteError == 0) firstWriteError = error;
}

void flushGathered() {
  if (gatheredSize == 0) return;
  flushing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  noteWriteError(writeAll(STDOUT_FILENO, gathered, static_cast<std::size_t>(gatheredSize)));
  gatheredSize = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  flushing = 0;
}

void gather(std::string_view bytes) {
  if (static_cast<std::size_t>(gatheredSize) + bytes.size() > sizeof gathered) flushGathered();
  if (bytes.size() > sizeof gathered) {
    noteWriteError(writeAll(STDOUT_FILENO, bytes.data(), bytes.size()));
    return;
  }
  std::memcpy(gathered + gatheredSize, bytes.data(), bytes.size());
  // The bytes are in the buffer before the handler can count them.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gatheredSize = static_cast<sig_atomic_t>(gatheredSize + static_cast<sig_atomic_t>(bytes.size()));
  if (bytes.find('\n') != std::string_view::npos) flushGathered();
}

// The screen's current line as the terminal shows it (the question and the
// digits typed so far), for showing it again when the run goes on after
// Ctrl-Z: the shell has written its own lines meanwhile. Kept only for a
// terminal; a Backspace takes back the last character and a CR or LF starts
// a new line. Escape sequences (the cursor's shape, clearing the screen) are
// written whole and are no part of it. `shownLineKnown` is 0 once the line
// has outgrown the buffer.
char shownLine[512];
volatile sig_atomic_t shownLineSize = 0;
volatile sig_atomic_t shownLineKnown = 1;

void noteShown(std::string_view bytes) {
  if (!bytes.empty() && bytes.front() == '\x1b') return;
  for (const char c : bytes) {
    if (c == '\r' || c == '\n') {
      shownLineSize = 0;
      shownLineKnown = 1;
    } else if (c == '\b') {
      if (shownLineSize > 0) shownLineSize = static_cast<sig_atomic_t>(shownLineSize - 1);
    } else if (static_cast<std::size_t>(shownLineSize) < sizeof shownLine) {
      shownLine[shownLineSize] = c;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      shownLineSize = static_cast<sig_atomic_t>(shownLineSize + 1);
    } else {
      shownLineKnown = 0;
    }
  }
}

// Keys read from standard input in blocks: a pipe of answers costs one
// system call per block, not per byte.
unsigned char input[4096];
std::size_t inputBegin = 0;
std::size_t inputEnd = 0;
constexpr int kTimedOut = -2;

// The next byte of standard input without taking it: -1 at its end,
// kTimedOut when none came within `timeoutMs` (-1 waits for ever).
int peekInput(int timeoutMs) {
  while (inputBegin == inputEnd) {
    if (timeoutMs >= 0) {
      pollfd ready{STDIN_FILENO, POLLIN, 0};
      const int n = ::poll(&ready, 1, timeoutMs);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) return kTimedOut;
    }
    const ssize_t n = ::read(STDIN_FILENO, input, sizeof input);
    if (n == 0) return -1;
    if (n < 0) {
      if (errno != EINTR) failWithError(errno, "reading the keyboard");
      continue;
    }
    inputBegin = 0;
    inputEnd = static_cast<std::size_t>(n);
  }
  return input[inputBegin];
}

void takeInput() { ++inputBegin; }

// A file or a pipe that a script goes on reading after the run gets the
// answers that the run did not use back, where it can seek.
void giveBackUnreadInput() {
  if (inputEnd > inputBegin && ::isatty(STDIN_FILENO) == 0) {
    ::lseek(STDIN_FILENO, -static_cast<off_t>(inputEnd - inputBegin), SEEK_CUR);
  }
  inputBegin = inputEnd = 0;
}

// How long the rest of an escape sequence may take: a terminal sends it in
// one go, so a pause means a lone Escape key.
constexpr int kEscapeTimeoutMs = 100;
constexpr int kEscape = 0x1b;

bool isFinalByte(int c) { return c >= 0x40 && c <= 0x7e; }
bool isSequenceByte(int c) { return c >= 0x20 && c <= 0x7e; }

// Reads the rest of an escape sequence whose ESC has been taken: CSI
// ("ESC [", parameters, the final byte), SS3 ("ESC O" and one byte), an
// Alt key (ESC and a printable byte) or a lone ESC. A byte that cannot
// belong to it (a control byte, a pause) ends it and is left unread.
void skipEscapeSequence() {
  int c = peekInput(kEscapeTimeoutMs);
  if (!isSequenceByte(c)) return;
  takeInput();
  if (c == '[') {
    while (isSequenceByte(c = peekInput(kEscapeTimeoutMs))) {
      takeInput();
      if (isFinalByte(c)) return;
    }
  } else if (c == 'O') {
    if (isSequenceByte(peekInput(kEscapeTimeoutMs))) takeInput();
  }
}

bool isSetTo(cc_t setting, int key) { return setting != _POSIX_VDISABLE && key == setting; }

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

void finishConsole() {
  flushGathered();
  restoreTerminal();
  giveBackUnreadInput();
}

}  // namespace

void restoreConsoleOnSignal() {
  restoreTerminal();
  if (flushing == 0) writeAll(STDOUT_FILENO, gathered, static_cast<std::size_t>(gatheredSize));
}

void releaseTerminalForStop() {
  if (settingsSaved != 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
  if (cursorShaped != 0) writeAll(STDOUT_FILENO, kCursorDefault, sizeof kCursorDefault - 1);
}

void retakeTerminalAfterStop() {
  if (settingsSaved != 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &rawSettings);
  if (cursorShaped != 0) writeAll(STDOUT_FILENO, kCursorUnderline, sizeof kCursorUnderline - 1);
  // As a shell's line editor does: the current line again, on a line of its
  // own (cleared first), so that the operator sees the question and the
  // digits that still count. Only in the foreground: after "bg" the shell's
  // prompt owns the line.
  if (gathering || settingsSaved == 0 || shownLineKnown == 0 || ::tcgetpgrp(STDOUT_FILENO) != ::getpgrp()) return;
  constexpr char kFreshLine[] = "\r\x1b[K";
  writeAll(STDOUT_FILENO, kFreshLine, sizeof kFreshLine - 1);
  writeAll(STDOUT_FILENO, shownLine, static_cast<std::size_t>(shownLineSize));
}

TerminalConsole::TerminalConsole() : keyboardIsTerminal_(::isatty(STDIN_FILENO) != 0) {
  gathering = ::isatty(STDOUT_FILENO) == 0;
  std::atexit(finishConsole);

  if (keyboardIsTerminal_ && ::tcgetattr(STDIN_FILENO, &savedSettings) == 0) {
    settingsSaved = 1;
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

TerminalConsole::~TerminalConsole() { finishConsole(); }

int TerminalConsole::readByte() {
  // What was shown so far must be out before the program waits for a key.
  flushGathered();
  for (;;) {
    const int key = peekInput(-1);
    if (key < 0) return -1;
    takeInput();
    if (keyboardIsTerminal_) return terminalKey(key);
    if (const int piped = lineEnds_.keyOf(key); piped >= 0) return piped;
  }
}

int TerminalConsole::terminalKey(int byte) {
  if (byte == kEscape) {
    skipEscapeSequence();
    return kIgnoredKey;
  }
  // The terminal's own erase character and both usual Backspace bytes.
  if (byte == 0x7f || byte == '\b' || (settingsSaved != 0 && isSetTo(savedSettings.c_cc[VERASE], byte))) return '\b';
  if (settingsSaved != 0 && isSetTo(savedSettings.c_cc[VKILL], byte)) return kClearFieldKey;
  return byte;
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

int TerminalConsole::screenColumns() const {
  winsize size{};
  if (::isatty(STDOUT_FILENO) == 0 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int TerminalConsole::outputError() {
  flushGathered();
  return firstWriteError;
}

void TerminalConsole::writeBytes(std::string_view bytes) {
  if (gathering) {
    gather(bytes);
  } else {
    // Ctrl-Z is held while the bytes go out and are noted, so that the line
    // shown again on resuming is the line on the screen, no byte more or less.
    sigset_t stop;
    sigset_t previous;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::pthread_sigmask(SIG_BLOCK, &stop, &previous);
    noteWriteError(writeAll(STDOUT_FILENO, bytes.data(), bytes.size()));
    noteShown(bytes);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
}

}  // namespace quorvex
