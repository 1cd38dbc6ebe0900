#include "universe/random_source.h"

#include <stdexcept>

#include "platform/clock.h"

namespace quorvex {

void seedFromClock(RandomSource& random) {
  random.seedUsed = random.fixedSeed ? *random.fixedSeed : timeOfDaySeed();
  random.engine.seed(random.seedUsed);
}

double nextUniform(RandomSource& random) {
  if (!random.script.empty()) {
    if (random.scriptPosition >= random.script.size()) {
      throw std::logic_error("scripted random source ran out of numbers");
    }
    return random.script[random.scriptPosition++];
  }
  return static_cast<double>(random.engine() >> 11) * 0x1.0p-53;
}

int drawInt(RandomSource& random, int n, int k) {
  const int offset = static_cast<int>(nextUniform(random) * n);
  // u < 1 keeps u * n below n in exact arithmetic; the guard covers rounding.
  return k + (offset < n ? offset : n - 1);
}

}  // namespace quorvex
