#pragma once
// Windows errors as the error numbers the layers above look at (ENOENT,
// EACCES, ...). An error with no such number is passed on as it is, offset
// by kWindowsErrorBase, so that its message can be the system's own.

#include <cstdint>

namespace quorvex {

inline constexpr int kWindowsErrorBase = 0x40000000;

// The error number for the Windows error `code` (GetLastError's).
int errorNumberOf(std::uint32_t code);

// The error number for GetLastError().
int lastWindowsError();

}  // namespace quorvex
