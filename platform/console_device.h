#pragma once
// The console as the program sees it: bytes out in order, keys in one byte
// at a time. The terminal implementation lives in terminal.h; tests use an
// in-memory one.

#include <string_view>

namespace quorvex {

// Keys of a terminal's keyboard that are no byte of their own. A keyboard
// that is no terminal (a pipe, a file) never gives them.
inline constexpr int kClearFieldKey = 0x100;  // the terminal's kill character (Ctrl-U)
inline constexpr int kIgnoredKey = 0x101;     // an escape sequence: a cursor, function or Alt key

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;

  // Shows `bytes`. On a screen they appear at once, without waiting for a
  // line end; a console that is no screen may gather them up to the next
  // line end or key read.
  void write(std::string_view bytes) {
    if (bytes.empty()) return;
    atLineStart_ = bytes.back() == '\n';
    writeBytes(bytes);
  }
  // True when nothing was written yet or the last byte written was a line end.
  bool atLineStart() const { return atLineStart_; }

  // The next key, waiting for it: a byte 0..255 or one of the key codes
  // above; -1 at the end of the input.
  virtual int readByte() = 0;
  virtual void clearScreen() = 0;
  virtual void showUnderlineCursor() = 0;
  // True when both the keyboard and the screen are a terminal.
  virtual bool isInteractive() const = 0;
  // The screen's width in columns, asked anew at each call so that a
  // resized terminal is followed; 0 when it is unknown or no terminal.
  virtual int screenColumns() const { return 0; }
  // Writes out whatever text is still gathered, and returns the system error
  // of the first write that failed (0 when every write so far succeeded).
  virtual int outputError() { return 0; }

 protected:
  virtual void writeBytes(std::string_view bytes) = 0;

 private:
  bool atLineStart_ = true;
};

}  // namespace quorvex
