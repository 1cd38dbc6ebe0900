#pragma once
// The one uniform generator of a run. Every random choice takes the next
// number from it, so a fixed seed reproduces a universe exactly.

#include <cstdint>
#include <optional>
#include <vector>

#include "universe/mersenne_twister.h"

namespace quorvex {

struct RandomSource {
  MersenneTwister64 engine;
  // When set, seedFromClock uses it instead of the time of day.
  std::optional<std::uint64_t> fixedSeed;
  // The seed seedFromClock chose, so that any universe can be reproduced.
  std::uint64_t seedUsed = 0;
  // For tests: when not empty, nextUniform hands out these numbers in order
  // instead of drawing from the engine.
  std::vector<double> script;
  std::size_t scriptPosition = 0;
};

// Seeds the engine once per run: from fixedSeed when set, else from the clock.
void seedFromClock(RandomSource& random);

// The next number of a scripted source.
// REQUIRES: the script still has numbers left (else std::logic_error).
double nextScriptedUniform(RandomSource& random);

// The next u with 0 <= u < 1: 53 random bits times 2^-53. Inline, because
// the layout phases draw millions of them.
inline double nextUniform(RandomSource& random) {
  if (!random.script.empty()) return nextScriptedUniform(random);
  return static_cast<double>(random.engine() >> 11) * 0x1.0p-53;
}

// k + the integer part of u * n for the next u: an integer from k to k + n - 1.
// REQUIRES: n >= 1.
inline int drawInt(RandomSource& random, int n, int k) {
  const int offset = static_cast<int>(nextUniform(random) * n);
  // u < 1 keeps u * n below n in exact arithmetic; the guard covers rounding.
  return k + (offset < n ? offset : n - 1);
}

}  // namespace quorvex
