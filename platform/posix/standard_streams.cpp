/*
 * Answers questions about standard output and error by asking the system anew on each call, so
 * nothing here goes stale when the window is resized. The two setup functions have nothing to do
 * on POSIX.
 */
#include "platform/standard_streams.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace quorvex {

void prepareStandardStreams() {}

char** utf8Arguments(int& /*argc*/, char** argv) { return argv; }

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool standardOutputShowsColour() {
  const char* term = std::getenv("TERM");
  return standardOutputIsTerminal() && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

bool standardOutputSize(int& columns, int& rows) {
  winsize size{};
  // A terminal may report success with a size of 0; that counts as unknown, and the caller's
  // variables stay untouched.
  if (!standardOutputIsTerminal() || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 ||
      size.ws_row == 0) {
    return false;
  }
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

bool standardOutputIsStandardError() {
  struct stat out {};
  struct stat err {};
  // An inode number is unique only within its file system, so the device must match too.
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
         out.st_ino == err.st_ino;
}

bool standardStreamIsFile(std::uint64_t device, std::uint64_t inode) {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat stream {};
    // A closed stream fails fstat and is passed over; the other can still match.
    if (::fstat(fd, &stream) == 0 && static_cast<std::uint64_t>(stream.st_dev) == device &&
        static_cast<std::uint64_t>(stream.st_ino) == inode) {
      return true;
    }
  }
  return false;
}

}  // namespace quorvex
