#pragma once
// The 64-bit Mersenne Twister (MT19937-64): the same numbers as
// std::mt19937_64 for the same seed. Written out because the library's
// refill of the state chooses each word's twist with a branch that cannot be
// predicted, which made refilling a quarter of the time of warp closing;
// here the choice is a mask.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvex {

class MersenneTwister64 {
 public:
  static constexpr std::uint64_t kDefaultSeed = 5489;  // as std::mt19937_64

  MersenneTwister64() { seed(kDefaultSeed); }

  void seed(std::uint64_t value) {
    state_[0] = value;
    for (std::size_t i = 1; i < kWords; ++i) {
      state_[i] = 6364136223846793005ULL * (state_[i - 1] ^ (state_[i - 1] >> 62)) + i;
    }
    next_ = kWords;
  }

  std::uint64_t operator()() {
    if (next_ >= kWords) refill();
    std::uint64_t z = state_[next_++];
    z ^= (z >> 29) & 0x5555555555555555ULL;
    z ^= (z << 17) & 0x71D67FFFEDA60000ULL;
    z ^= (z << 37) & 0xFFF7EEE000000000ULL;
    z ^= z >> 43;
    return z;
  }

  bool operator==(const MersenneTwister64&) const = default;

 private:
  static constexpr std::size_t kWords = 312;
  static constexpr std::size_t kShift = 156;

  // The word that follows `lower`'s low 31 bits after `upper`'s high 33,
  // twisted.
  static std::uint64_t twist(std::uint64_t upper, std::uint64_t lower) {
    const std::uint64_t y = (upper & ~0x7FFFFFFFULL) | (lower & 0x7FFFFFFFULL);
    return (y >> 1) ^ ((0 - (y & 1)) & 0xB5026F5AA96619E9ULL);
  }

  void refill() {
    std::size_t k = 0;
    for (; k < kWords - kShift; ++k) state_[k] = state_[k + kShift] ^ twist(state_[k], state_[k + 1]);
    for (; k < kWords - 1; ++k) state_[k] = state_[k + kShift - kWords] ^ twist(state_[k], state_[k + 1]);
    state_[kWords - 1] = state_[kShift - 1] ^ twist(state_[kWords - 1], state_[0]);
    next_ = 0;
  }

  std::array<std::uint64_t, kWords> state_{};
  std::size_t next_ = kWords;
};

}  // namespace quorvex
