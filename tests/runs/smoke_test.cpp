// A complete run in memory, and the helper that runs the real binary.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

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

TEST(Smoke, AHungBinaryIsKilledAtItsDeadlineAndFailsTheTest) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  // Stopped at once, the binary can never end by itself.
  const StartedProcess process = startQuorvexBinary(dir.path(), "250\rY1\r");
  ASSERT_EQ(::kill(process.pid, SIGSTOP), 0);
  const auto start = std::chrono::steady_clock::now();
  ProcessResult result;
  EXPECT_NONFATAL_FAILURE(result = finishProcess(process, std::chrono::milliseconds(300)),
                          "still ran after 300 ms and was killed");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(result.exitStatus, 128 + SIGKILL);
}

}  // namespace
}  // namespace quorvex::testing
