#pragma once
// How far the run has got with its output files, for the message of a
// signal that ends it. Every output is committed at once, so there are two
// stages. Kept where a signal handler may read it.

namespace quorvex {

enum class WrittenSoFar { kNothing = 0, kEverything = 1 };
void recordWritten(WrittenSoFar stage);

// What the message says once the commit has put every file in place, naming
// the program's own files ("obdata.dat and UNIVERSE.MAP hold the new
// universe."). REQUIRES: `text` lives as long as the program; set before
// the signal handlers are installed.
void describeEverythingWritten(const char* text);

// "nothing was written." or the text given for a complete commit.
// Async-signal-safe.
const char* writtenSoFarText();

}  // namespace quorvex
