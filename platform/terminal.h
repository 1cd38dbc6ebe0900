#pragma once
// The console on standard input and output. When the keyboard is a terminal
// it is switched to single keys without echo (Enter arrives as CR), and its
// settings are restored on every way out: normal end, failure or signal.
// When the screen is no terminal (a pipe, a file), the text is gathered and
// written at each line end, before each key read, at exit and on a signal.

#include "platform/console_device.h"

namespace quorvex {

// Ignores the two signals that an output failure would raise (SIGPIPE for a
// closed pipe, SIGXFSZ for a write over the file size limit), so that the
// write fails with EPIPE or EFBIG and is reported as a failure instead.
void ignoreOutputSignals();

class TerminalConsole : public ConsoleDevice {
 public:
  // Switches the terminal, if any, and installs the handlers for the signals
  // that end the run (Ctrl-C, Ctrl-\, SIGTERM, SIGHUP, ...), which restore
  // it, remove half-written files and end the process with 128 + the signal
  // number.
  TerminalConsole();
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // When the keyboard is no terminal, LF counts as Enter (CR), and the LF of
  // a CR LF pair is skipped, so that answers written with either line end
  // give the same run.
  int readByte() override;
  void clearScreen() override;
  void showUnderlineCursor() override;
  bool isInteractive() const override;
  int outputError() override;

 protected:
  void writeBytes(std::string_view bytes) override;

 private:
  bool keyboardIsTerminal_ = false;
  bool afterCr_ = false;
};

}  // namespace quorvex
