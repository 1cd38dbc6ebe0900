#pragma once
// The system's error numbers as the program shows them: a standard text of
// its own for the common ones, the system's words for the rest. The system's
// words differ between systems (posix/, windows/system_error_text.cpp).

#include <string>

namespace quorvex {

// The standard text for a system error number: "Disk full",
// "Path/File access error", "File too large", ... or
// "Device I/O error: <system text>".
std::string standardFailureText(int error);

// The system's own text for the error number `error`: strerror's, or on
// Windows, for an error its file layer passes on as it is
// (platform/windows/windows_error.h), the system's message for it.
std::string systemErrorText(int error);

// Throws the RunFailure for `error` at `place`.
[[noreturn]] void failWithError(int error, const std::string& place);

}  // namespace quorvex
