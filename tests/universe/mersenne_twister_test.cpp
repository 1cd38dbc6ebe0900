// The program's Mersenne Twister must hand out exactly the numbers of
// std::mt19937_64: every universe ever made depends on them.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

#include "universe/mersenne_twister.h"

namespace quorvex::testing {
namespace {

TEST(MersenneTwister64, SameNumbersAsTheStandardEngineOverManyRefills) {
  for (const std::uint64_t seed : {0ULL, 1ULL, 5489ULL, 7919ULL * 300, 0x8000000000000000ULL, ~0ULL}) {
    MersenneTwister64 ours;
    ours.seed(seed);
    std::mt19937_64 standard(seed);
    for (int i = 0; i < 312 * 7 + 5; ++i) {  // seven refills and a part
      ASSERT_EQ(ours(), standard()) << "seed " << seed << ", number " << i;
    }
  }
}

TEST(MersenneTwister64, UnseededAndReseededAsTheStandardEngine) {
  MersenneTwister64 ours;
  std::mt19937_64 standard;
  for (int i = 0; i < 400; ++i) ASSERT_EQ(ours(), standard()) << "unseeded, number " << i;
  ours.seed(42);  // seeding midway starts the sequence afresh
  standard.seed(42);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(ours(), standard()) << "reseeded, number " << i;
}

// A block is the standard engine's next 312 numbers, each shifted right by
// 11 and scaled by 2^-53, whether the engine stands at a refill or midway.
TEST(MersenneTwister64, BlocksOfUnitNumbersAsTheStandardEngineGivesThem) {
  const auto unit = [](std::uint64_t z) { return static_cast<double>(z >> 11) * 0x1.0p-53; };
  for (const std::uint64_t seed : {0ULL, 1ULL, 5489ULL, ~0ULL}) {
    for (const int drawnBefore : {0, 1, 311}) {
      MersenneTwister64 ours;
      ours.seed(seed);
      std::mt19937_64 standard(seed);
      for (int i = 0; i < drawnBefore; ++i) ASSERT_EQ(ours(), standard());
      std::array<double, 312> block{};
      for (int refill = 0; refill < 5; ++refill) {
        ours.fillUnit(block);
        for (std::size_t i = 0; i < block.size(); ++i) {
          ASSERT_EQ(block[i], unit(standard()))
              << "seed " << seed << ", after " << drawnBefore << ", block " << refill << ", number " << i;
        }
      }
      ASSERT_EQ(ours(), standard()) << "the number after the blocks";
    }
  }
}

TEST(MersenneTwister64, EqualExactlyWhenTheyWillDrawTheSame) {
  MersenneTwister64 a;
  MersenneTwister64 b;
  a.seed(9);
  b.seed(9);
  EXPECT_TRUE(a == b);
  a();
  EXPECT_FALSE(a == b);
  b();
  EXPECT_TRUE(a == b);
  b.seed(10);
  EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace quorvex::testing
