#pragma once
// How far the run has got with its output files, for the message of a
// signal that ends it. Every output is committed at once, so there are two
// stages. Kept where a signal handler may read it.

namespace quorvex {

enum class WrittenSoFar { kNothing = 0, kEverything = 1 };
void recordWritten(WrittenSoFar stage);
// "nothing was written." or what the files hold. Async-signal-safe.
const char* writtenSoFarText();

}  // namespace quorvex
