#pragma once
// The console on standard input and output, Windows' way. When the keyboard
// is a console, its key events are read one by one (ReadConsoleInputW), with
// neither echo nor line editing, and its mode is restored on every way out;
// when it is a pipe or a file, its bytes are read as on Linux. The screen,
// when it is a console, is written as UTF-16 (WriteConsoleW) and takes
// virtual-terminal sequences where it allows them; a screen that is no
// console gets the bytes themselves, gathered up to each line end.

#include "platform/console_device.h"
#include "platform/piped_line_ends.h"

namespace quorvex {

// For the handler of a console control event (signal_handlers.h): restores
// the console's modes and cursor and writes out the gathered text.
void restoreConsoleOnSignal();

class WindowsConsole : public ConsoleDevice {
 public:
  WindowsConsole();
  ~WindowsConsole() override;
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  // From a pipe or a file, LF counts as Enter (CR) and the LF of a CR LF
  // pair is skipped, as on Linux. From the console: Backspace is 8, Enter
  // CR, Escape and Ctrl-U clear the field (kClearFieldKey), a key that
  // types nothing (a cursor or function key) is kIgnoredKey, and a letter
  // beyond ASCII comes as its UTF-8 bytes.
  int readByte() override;
  void clearScreen() override;
  void showUnderlineCursor() override;
  bool isInteractive() const override;
  int screenColumns() const override;
  int outputError() override;

 protected:
  void writeBytes(std::string_view bytes) override;

 private:
  PipedLineEnds lineEnds_;
};

}  // namespace quorvex
