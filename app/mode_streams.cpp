#include "app/mode_streams.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "errors/exit_status.h"
#include "errors/run_failure.h"
#include "errors/shown_text.h"
#include "platform/system_error.h"

namespace quorvex {
namespace {

// "quorvex: write error: No space left on device" on standard error, as
// other tools say when their standard output fails. Returns exit status 1.
int reportWriteError(int error) {
  writeAllTo(STDERR_FILENO, "quorvex: write error: ");
  writeAllTo(STDERR_FILENO, systemErrorText(error));
  writeAllTo(STDERR_FILENO, "\n");
  return kExitFailure;
}

}  // namespace

int writeAllTo(int fd, std::string_view text) {
  while (!text.empty()) {
    // At most 1 GiB at a time, which every system's write takes.
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(text.size(), std::size_t{1} << 30));
    const ssize_t n = ::write(fd, text.data(), chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return kExitSuccess;
}

void reportError(std::string_view message) { writeAllTo(STDERR_FILENO, "quorvex: " + shownText(message) + "\n"); }

int writeOutput(std::string_view text) {
  if (const int error = writeAllTo(STDOUT_FILENO, text)) return reportWriteError(error);
  return kExitSuccess;
}

ActionStreams standardStreams() {
  ActionStreams streams;
  streams.output = [](std::string_view text) { return writeOutput(text) == kExitSuccess; };
  streams.error = [](std::string_view message) { reportError(message); };
  return streams;
}

}  // namespace quorvex
