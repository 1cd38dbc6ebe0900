#pragma once
// Where the modes write: the program's standard output and error, or
// strings in a test.

#include <functional>
#include <string_view>

namespace quorvex {

// Where a mode's text goes: the program's standard output and error, or
// strings in a test.
struct ActionStreams {
  // Writes text for standard output; false when it could not be written
  // (and the failure has been said).
  std::function<bool(std::string_view)> output;
  // One message for standard error, without the program's name.
  std::function<void(std::string_view)> error;
};

// Writes all of `text` to `fd`; the system error of a failed write, else 0.
// Allocates nothing, so that it can report running out of memory.
int writeAllTo(int fd, std::string_view text);

// "quorvex: <message>" on standard error, the paths and names in it shown
// safely.
void reportError(std::string_view message);

// Standard output for --help, --version and the modes that change nothing:
// 0, or 1 after saying that the text could not be written.
int writeOutput(std::string_view text);

// The program's standard output and error as a mode's streams.
ActionStreams standardStreams();

}  // namespace quorvex
