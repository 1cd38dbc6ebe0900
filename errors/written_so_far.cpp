/*
 * Keeps how far the output has got in a flag that a signal handler can read, and turns it into the
 * closing words of its message.
 */
#include "errors/written_so_far.h"

#include <signal.h>

namespace quorvex {
namespace {

volatile sig_atomic_t writtenSoFar = 0;
const char* everythingWritten = "every file was written.";

}  // namespace

void recordWritten(WrittenSoFar stage) { writtenSoFar = static_cast<sig_atomic_t>(stage); }

void describeEverythingWritten(const char* text) { everythingWritten = text; }

const char* writtenSoFarText() {
  if (writtenSoFar == static_cast<sig_atomic_t>(WrittenSoFar::kEverything)) return everythingWritten;
  return "nothing was written.";
}

}  // namespace quorvex
