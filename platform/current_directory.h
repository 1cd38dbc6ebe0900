#pragma once
// The working directory, for messages that name where the program looked.

#include <string>

namespace quorvex {

// The absolute path of the current directory, or "the current directory"
// when it cannot be found (removed, or not readable on the way up).
std::string currentDirectoryForMessages();

// Makes `path` (UTF-8) the current directory; 0 or the system error.
[[nodiscard]] int changeCurrentDirectory(const std::string& path);

}  // namespace quorvex
