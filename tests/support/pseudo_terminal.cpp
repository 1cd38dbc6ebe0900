/*
 * Opens a pseudo-terminal pair and changes its settings or window size from the test's side. Erase
 * and kill edits are written into the stored starting settings first and applied from there, so
 * the stored copy stays the baseline that a later comparison needs. The free function polls once
 * and reads once, so one call gives at most 4096 bytes.
 */
#include "support/pseudo_terminal.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>
#include <stdexcept>

namespace quorvex::testing {

PseudoTerminal::PseudoTerminal() {
  if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  if (::tcgetattr(slave_, &before_) != 0) {
    ::close(master_);
    ::close(slave_);
    throw std::runtime_error("tcgetattr failed");
  }
}

PseudoTerminal::~PseudoTerminal() {
  for (const int fd : {master_, slave_}) {
    if (fd >= 0) ::close(fd);
  }
}

void PseudoTerminal::closeMaster() {
  if (master_ >= 0) ::close(master_);
  // With -1 here the destructor skips this side; otherwise it would close the number again, when
  // it might already belong to another open file.
  master_ = -1;
}

void PseudoTerminal::setErase(int erase) {
  before_.c_cc[VERASE] = static_cast<cc_t>(erase);
  if (::tcsetattr(slave_, TCSANOW, &before_) != 0) throw std::runtime_error("tcsetattr failed");
}

void PseudoTerminal::setKill(int kill) {
  before_.c_cc[VKILL] = static_cast<cc_t>(kill);
  if (::tcsetattr(slave_, TCSANOW, &before_) != 0) throw std::runtime_error("tcsetattr failed");
}

void PseudoTerminal::resize(unsigned short columns, unsigned short rows) {
  const winsize size{rows, columns, 0, 0};
  if (::ioctl(master_, TIOCSWINSZ, &size) != 0) throw std::runtime_error("TIOCSWINSZ failed");
}

termios PseudoTerminal::settingsNow() const {
  termios now{};
  ::tcgetattr(slave_, &now);
  return now;
}

bool readAvailable(int fd, int ms, std::string& output) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, ms) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  output.append(buffer, static_cast<std::size_t>(n));
  return true;
}

}  // namespace quorvex::testing
