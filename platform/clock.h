#pragma once
#include <cstdint>

namespace quorvex {

// A seed that differs from run to run: the time of day in nanoseconds, mixed
// with the process id so that two runs in the same instant still differ.
std::uint64_t timeOfDaySeed();

}  // namespace quorvex
