/*
 * Makes a seed from the wall clock in nanoseconds, XORed with the process ID shifted up 40 bits.
 */
#include "platform/clock.h"

#include <time.h>
#include <unistd.h>

namespace quorvex {

std::uint64_t timeOfDaySeed() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const auto nanos = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
  return nanos ^ (static_cast<std::uint64_t>(getpid()) << 40);
}

}  // namespace quorvex
