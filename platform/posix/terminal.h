#pragma once
// The console on standard input and output. When the keyboard is a terminal
// it is switched to single keys without echo (Enter arrives as CR), and its
// settings are restored on every way out: normal end, failure or signal.
// When the screen is no terminal (a pipe, a file), the text is gathered and
// written at each line end, before each key read, at exit and on a signal.

#include "platform/console_device.h"
#include "platform/piped_line_ends.h"

namespace quorvex {

// For the signal handlers (signal_handlers.h), all async-signal-safe:
// restores the terminal and the cursor and writes out the gathered text, for
// a signal that ends the run;
void restoreConsoleOnSignal();
// hands the shell its terminal settings and cursor back while the run is
// stopped (Ctrl-Z), and takes single keys up again when it goes on.
void releaseTerminalForStop();
void retakeTerminalAfterStop();

class TerminalConsole : public ConsoleDevice {
 public:
  // Switches the terminal, if any, to single keys; restored at exit, and by
  // the signal handlers (installSignalHandlers) when a signal ends the run.
  TerminalConsole();
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // When the keyboard is no terminal, LF counts as Enter (CR), and the LF of
  // a CR LF pair is skipped, so that answers written with either line end
  // give the same run. A terminal's keys are told apart: its erase
  // character, DEL and Ctrl-H are Backspace (8), its kill character is
  // kClearFieldKey, and an escape sequence, read whole, is kIgnoredKey.
  int readByte() override;
  void clearScreen() override;
  void showUnderlineCursor() override;
  bool isInteractive() const override;
  int screenColumns() const override;
  int outputError() override;

 protected:
  void writeBytes(std::string_view bytes) override;

 private:
  // The key for a byte typed at the terminal; takes the rest of a sequence.
  static int terminalKey(int byte);

  bool keyboardIsTerminal_ = false;
  PipedLineEnds lineEnds_;
};

}  // namespace quorvex
