#pragma once
// The 64-bit Mersenne Twister (MT19937-64): the same numbers as
// std::mt19937_64 for the same seed. Written out because the library's
// refill of the state chooses each word's twist with a branch that cannot be
// predicted, which made refilling a quarter of the time of warp closing;
// here the choice is a mask.

#include <array>
#include <bit>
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

  // The next kWords numbers, each as operator() gives it, shifted right by
  // 11 and scaled by 2^-53: a uniform number in [0, 1). Made a whole state
  // at a time, so that the loop has no call and no branch and is done two
  // or four numbers at once.
  template <std::size_t N>
  void fillUnit(std::array<double, N>& out) {
    static_assert(N == kWords, "one block is one refill of the state");
    if (next_ != kWords) {
      for (double& u : out) u = static_cast<double>((*this)() >> 11) * 0x1.0p-53;
      return;
    }
    refill();
    for (std::size_t i = 0; i < kWords; ++i) {
      std::uint64_t z = state_[i];
      z ^= (z >> 29) & 0x5555555555555555ULL;
      z ^= (z << 17) & 0x71D67FFFEDA60000ULL;
      z ^= (z << 37) & 0xFFF7EEE000000000ULL;
      z ^= z >> 43;
      const std::uint64_t v = z >> 11;  // below 2^53
      // v as a double without an integer conversion, which has no packed
      // form here: its high and low 32 bits placed in the mantissas of 2^84
      // and 2^52, those taken away, the two halves added (exactly, as v
      // needs no more than 53 bits).
      const double high = std::bit_cast<double>((v >> 32) | 0x4530000000000000ULL) - 0x1.0p84;
      const double low = std::bit_cast<double>((v & 0xFFFFFFFFULL) | 0x4330000000000000ULL) - 0x1.0p52;
      out[i] = (high + low) * 0x1.0p-53;
    }
    next_ = kWords;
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
    // Two words at a time: an even count of steps, as the compiler at -O2
    // makes packed code only for a loop without a leftover step.
    for (; k < kWords - 2; ++k) state_[k] = state_[k + kShift - kWords] ^ twist(state_[k], state_[k + 1]);
    state_[k] = state_[k + kShift - kWords] ^ twist(state_[k], state_[k + 1]);
    ++k;
    state_[kWords - 1] = state_[kShift - 1] ^ twist(state_[kWords - 1], state_[0]);
    next_ = 0;
  }

  std::array<std::uint64_t, kWords> state_{};
  std::size_t next_ = kWords;
};

}  // namespace quorvex
