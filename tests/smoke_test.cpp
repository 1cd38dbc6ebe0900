/*
 * Plays one whole session from scripted key presses, with a fixed seed and a sample universe, and
 * expects exit code 0 and a map file on disk.
 */
#include <gtest/gtest.h>

#include "app/run_sequence.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

TEST(Smoke, CompleteRunInMemoryConsole) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  MemoryConsole console("250\rY1\r");
  PosixFileSystem fs;
  RunOptions options;
  options.seed = 1;
  EXPECT_EQ(runQuorvex(console, fs, options), 0) << console.output();
  EXPECT_TRUE(fileExists(dir.file("UNIVERSE.MAP")));
}

}  // namespace
}  // namespace quorvex::testing
