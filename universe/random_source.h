#pragma once
// The one uniform generator of a run. Every random choice takes the next
// number from it, so a fixed seed reproduces a universe exactly.

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace quorvex {

struct RandomSource {
  std::mt19937_64 engine;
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

// The next u with 0 <= u < 1: 53 random bits times 2^-53.
// REQUIRES: a scripted source still has numbers left.
double nextUniform(RandomSource& random);

// k + the integer part of u * n for the next u: an integer from k to k + n - 1.
// REQUIRES: n >= 1.
int drawInt(RandomSource& random, int n, int k);

}  // namespace quorvex
