#pragma once
// The console on standard input and output. When the keyboard is a terminal
// it is switched to single keys without echo (Enter arrives as CR), and its
// settings are restored on every way out: normal end, failure or signal.

#include "platform/console_device.h"

namespace quorvex {

class TerminalConsole : public ConsoleDevice {
 public:
  // Switches the terminal, if any, and installs the handlers for Ctrl-C,
  // SIGTERM and SIGHUP, which restore it, remove half-written files and end
  // the process with 128 + the signal number.
  TerminalConsole();
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  int readByte() override;
  void clearScreen() override;
  void showUnderlineCursor() override;
  bool isInteractive() const override;

 protected:
  void writeBytes(std::string_view bytes) override;
};

}  // namespace quorvex
