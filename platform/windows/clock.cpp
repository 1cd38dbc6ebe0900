#include "platform/clock.h"

#include <windows.h>

namespace quorvex {

std::uint64_t timeOfDaySeed() {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  // 100-nanosecond steps since 1601; nanoseconds since 1970, as on Linux.
  const std::uint64_t steps = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  const std::uint64_t nanos = (steps - 116444736000000000ULL) * 100u;
  return nanos ^ (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 40);
}

}  // namespace quorvex
