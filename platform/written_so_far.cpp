/*
 * Keeps the output stage in one static flag and maps it to a constant string.
 */
#include "platform/written_so_far.h"

#include <signal.h>

namespace quorvex {
namespace {

// With sig_atomic_t, a handler interrupting the store never sees a half-written value.
volatile sig_atomic_t writtenSoFar = 0;

}  // namespace

void recordWritten(WrittenSoFar stage) { writtenSoFar = static_cast<sig_atomic_t>(stage); }

const char* writtenSoFarText() {
  if (writtenSoFar == static_cast<sig_atomic_t>(WrittenSoFar::kEverything)) {
    return "obdata.dat and UNIVERSE.MAP hold the new universe.";
  }
  return "nothing was written.";
}

}  // namespace quorvex
