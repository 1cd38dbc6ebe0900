/*
 * Supplies the numbers behind nextUniform: seeding or setting a script empties the block by
 * zeroing count and next, so the following draw has to call refillBlock.
 */
#include "universe/random_source.h"

#include <stdexcept>
#include <utility>

namespace quorvex {

void seedEngine(RandomSource& random) {
  // A script stays in force, at its current position, across seeding.
  random.engine.seed(random.seed);
  random.count = 0;
  random.next = 0;
}

void scriptDraws(RandomSource& random, std::vector<double> numbers) {
  random.script = std::move(numbers);
  random.scriptPosition = 0;
  random.count = 0;
  random.next = 0;
}

void refillBlock(RandomSource& random) {
  random.next = 0;
  if (!random.script.empty()) {
    // One number at a time, so that scriptPosition counts the draws made.
    if (random.scriptPosition >= random.script.size()) {
      // Leaves the block empty, so a further draw throws again instead of returning a stale
      // number.
      random.count = 0;
      throw std::logic_error("scripted random source ran out of numbers");
    }
    random.block[0] = random.script[random.scriptPosition++];
    random.count = 1;
    return;
  }
  random.engine.fillUnit(random.block);
  random.count = RandomSource::kBlockSize;
}

}  // namespace quorvex
