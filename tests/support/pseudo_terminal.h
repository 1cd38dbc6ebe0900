#pragma once
// The pseudo-terminal the terminal tests run the program on, and the reading
// of what it writes.

#include <termios.h>

#include <string>

namespace quorvex::testing {

// A fresh pseudo-terminal. The test keeps the slave side open too, so that
// it can read the terminal's settings at any time; the sides still open are
// closed with the object.
class PseudoTerminal {
 public:
  // Throws std::runtime_error when the system gives no pseudo-terminal.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }
  // Closes the master side, as when the line drops.
  void closeMaster();
  // Sets the terminal's erase character, as `stty erase` does, before the
  // program starts: the settings before the run then hold it.
  void setErase(int erase);
  // Sets the terminal's kill character likewise, as `stty kill` does;
  // _POSIX_VDISABLE leaves it undefined, as `stty kill undef` does.
  void setKill(int kill);
  // Sets the terminal's size, as a resized window does (the program on it
  // gets SIGWINCH).
  void resize(unsigned short columns, unsigned short rows);

  // The settings when the terminal was made (or its erase or kill character set).
  const termios& settingsBefore() const { return before_; }
  termios settingsNow() const;

 private:
  int master_ = -1;
  int slave_ = -1;
  termios before_{};
};

// Appends to `output` what can be read from `fd` within `ms` milliseconds;
// false when nothing came (the time ran out, or the pipe or terminal has
// ended).
bool readAvailable(int fd, int ms, std::string& output);

}  // namespace quorvex::testing
