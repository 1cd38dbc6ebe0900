#include "universe/random_source.h"

#include <stdexcept>

#include "platform/clock.h"

namespace quorvex {

void seedFromClock(RandomSource& random) {
  random.seedUsed = random.fixedSeed ? *random.fixedSeed : timeOfDaySeed();
  random.engine.seed(random.seedUsed);
}

double nextScriptedUniform(RandomSource& random) {
  if (random.scriptPosition >= random.script.size()) {
    throw std::logic_error("scripted random source ran out of numbers");
  }
  return random.script[random.scriptPosition++];
}

}  // namespace quorvex
