#pragma once
// The one uniform generator of a run. Every random choice takes the next
// number from it, so a fixed seed reproduces a universe exactly.
//
// Draws come from a block of numbers made ahead. The block is refilled from
// the engine, or, for tests, from a script of chosen numbers: the refill is
// the one place that knows the difference, so the draw itself, which the
// layout phases make millions of times, is the same load and compare for both
// and tests run the very code the program runs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "universe/mersenne_twister.h"

namespace quorvex {

struct RandomSource {
  static constexpr std::size_t kBlockSize = 312;  // one refill of the engine's state

  MersenneTwister64 engine;
  // The seed of the run, set by the caller before the numbering seeds the
  // engine with it, so that any universe can be reproduced.
  std::uint64_t seed = MersenneTwister64::kDefaultSeed;
  // Numbers made ahead: block[next] up to block[count - 1] are still to come.
  std::array<double, kBlockSize> block{};
  std::size_t count = 0;
  std::size_t next = 0;
  // For tests: when not empty, the refill hands out these numbers in order
  // (set through scriptDraws) instead of drawing from the engine.
  std::vector<double> script;
  std::size_t scriptPosition = 0;
};

// Seeds the engine with random.seed and drops any numbers made ahead.
void seedEngine(RandomSource& random);

// For tests: the following draws are `numbers`, in order, and then a draw
// throws std::logic_error. Drops any numbers made ahead from the engine.
void scriptDraws(RandomSource& random, std::vector<double> numbers);

// Makes the next block: kBlockSize numbers from the engine, or the next
// number of the script.
// REQUIRES: a script still has numbers left (else std::logic_error).
void refillBlock(RandomSource& random);

// The next u with 0 <= u < 1: 53 random bits times 2^-53. Inline, because
// the layout phases draw millions of them.
inline double nextUniform(RandomSource& random) {
  if (random.next == random.count) refillBlock(random);
  return random.block[random.next++];
}

// k + the integer part of u * n for the next u: an integer from k to k + n - 1.
// REQUIRES: n >= 1.
inline int drawInt(RandomSource& random, int n, int k) {
  const int offset = static_cast<int>(nextUniform(random) * n);
  // u < 1 keeps u * n below n in exact arithmetic; the guard covers rounding.
  return k + (offset < n ? offset : n - 1);
}

// Draws from `random` with its place in the block held in locals, for a
// loop that draws between stores of bytes: the compiler must assume that a
// store through a char type changes random.next, so drawInt would reload
// and store it at every draw, and each draw would wait for the store of the
// one before. The same numbers in the same order as drawInt; random.next is
// written back when the cursor ends. REQUIRES: nothing else draws from
// `random` while the cursor lives.
class DrawCursor {
 public:
  explicit DrawCursor(RandomSource& random) : random_(random), next_(random.next), count_(random.count) {}
  ~DrawCursor() { random_.next = next_; }
  DrawCursor(const DrawCursor&) = delete;
  DrawCursor& operator=(const DrawCursor&) = delete;

  // As drawInt(random, n, k).
  int draw(int n, int k) {
    if (next_ == count_) refill();
    const int offset = static_cast<int>(random_.block[next_++] * n);
    return k + (offset < n ? offset : n - 1);
  }

 private:
  // As nextUniform's refill. Should it throw, the cursor writes back the
  // place refillBlock left (0).
  void refill() {
    random_.next = next_;
    next_ = 0;
    count_ = 0;
    refillBlock(random_);
    next_ = random_.next;
    count_ = random_.count;
  }

  RandomSource& random_;
  std::size_t next_;
  std::size_t count_;
};

}  // namespace quorvex
