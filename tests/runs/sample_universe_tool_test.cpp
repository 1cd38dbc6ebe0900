// make-sample-universe: it never replaces a file unless told to, says what it
// wrote, and shows its help on standard output.

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace quorvex::testing {
namespace {

// Runs the make-sample-universe binary in a scratch directory and compares its exit status, both
// output streams and the files it leaves. Each test owns one directory, and runs within a test
// share it, so a later run sees what an earlier one wrote. The statuses checked are 0 for success
// or help, 1 for an existing file left alone, and 2 for arguments the tool rejects. Expected file
// bytes come from sampleUniverse(), so the tool and that helper must keep the same defaults.
SeparateStreams runTool(const ScratchDirectory& dir, const std::string& arguments) {
  return runWithSeparateStreams(SAMPLE_UNIVERSE_TOOL, dir.path(), arguments);
}

TEST(SampleUniverseTool, WritesANewFileAndSaysWhatItWrote) {
  ScratchDirectory dir;
  const SeparateStreams run = runTool(dir, "");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Wrote obdata.dat: 145122 bytes, header sectors Ferrengi 500, Federation 600, southwest 700, northeast "
            "800\n");
  EXPECT_EQ(run.err, "");
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing all 145122 bytes, as EXPECT_EQ
  // would.
  EXPECT_TRUE(readFileBytes(dir.file("obdata.dat")) == sampleUniverse());

  // The second run needs no --force although obdata.dat is now there, because -o names a different
  // file.
  const SeparateStreams other = runTool(dir, "-o other.dat -s 96 1 2 3 4");
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.out,
            "Wrote other.dat: 96 bytes, header sectors Ferrengi 1, Federation 2, southwest 3, northeast 4\n");
  EXPECT_TRUE(readFileBytes(dir.file("other.dat")) == sampleUniverse(1, 2, 3, 4, 96));
}

TEST(SampleUniverseTool, KeepsAnExistingFileUnlessForced) {
  ScratchDirectory dir;
  const std::string real = "the real universe";
  writeFileBytes(dir.file("obdata.dat"), real);
  const SeparateStreams refused = runTool(dir, "");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "make-sample-universe: obdata.dat exists; it is left as it was (give --force to replace it)\n");
  EXPECT_EQ(readFileBytes(dir.file("obdata.dat")), real);

  // The directory still holds the placeholder text from the refused run, so this proves a
  // replacement and not a first write.
  const SeparateStreams forced = runTool(dir, "--force");
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_TRUE(readFileBytes(dir.file("obdata.dat")) == sampleUniverse());
}

TEST(SampleUniverseTool, HelpOnStandardOutputAndBadOptionsOnStandardError) {
  ScratchDirectory dir;
  const SeparateStreams help = runTool(dir, "--help");
  EXPECT_EQ(help.status, 0);
  // With a start position of 0, rfind can match only at the very beginning, so the usage line has
  // to come first.
  EXPECT_EQ(help.out.rfind("Usage: make-sample-universe [--force]", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--force"), std::string::npos);
  EXPECT_EQ(help.err, "");
  for (const char* bad : {"--bogus", "-o", "1 2 3", "-s big"}) {
    const SeparateStreams run = runTool(dir, bad);
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_EQ(run.out, "") << bad;
    EXPECT_NE(run.err.find("Try 'make-sample-universe --help'"), std::string::npos) << bad << ": " << run.err;
  }
  // One look at the end covers the help run and all four bad ones, since they share the directory.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

// Options after the sectors, and negative sectors, which look like options.
TEST(SampleUniverseTool, TakesNegativeSectorsAndOptionsInAnyOrder) {
  ScratchDirectory dir;
  // -5 has to be read as a sector while -s and -o after it still count as options; -32768 is the
  // lowest sector accepted.
  const SeparateStreams run = runTool(dir, "-5 2 -32768 4 -s 96 -o negative.dat");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Wrote negative.dat: 96 bytes, header sectors Ferrengi -5, Federation 2, southwest -32768, northeast 4\n");
  EXPECT_TRUE(readFileBytes(dir.file("negative.dat")) == sampleUniverse(-5, 2, -32768, 4, 96));
}

// Each refusal names its problem, exits with 2 and writes nothing.
TEST(SampleUniverseTool, EachRefusalSaysWhy) {
  struct Case {
    const char* arguments;
    const char* problem;
  };
  // Several rows sit one step past a limit: 100000001 and -1 for the size, 32768 for a sector. In
  // "-s -1" the -1 is taken as the value of -s, so the complaint is about its range, not an
  // unknown option.
  const Case cases[] = {
      {"--bogus", "unknown option '--bogus'"},
      {"-x", "unknown option '-x'"},
      {"--force=yes", "unknown option '--force=yes'"},
      {"-o", "option '-o' requires a value"},
      {"--force -s", "option '-s' requires a value"},
      {"-s big", "-s wants a size from 0 to 100000000, not 'big'"},
      {"-s 100000001", "-s wants a size from 0 to 100000000, not '100000001'"},
      {"-s -1", "-s wants a size from 0 to 100000000, not '-1'"},
      {"1 2 3", "give all four header sectors or none"},
      {"1 2 3 4 5", "give all four header sectors or none"},
      {"1 2 3 x", "a header sector is a number from -32768 to 32767, not 'x'"},
      {"1 2 32768 4", "a header sector is a number from -32768 to 32767, not '32768'"},
  };
  ScratchDirectory dir;
  for (const Case& c : cases) {
    const SeparateStreams run = runTool(dir, c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_EQ(run.out, "") << c.arguments;
    // The whole of standard error is compared, so an extra line or a second complaint fails the
    // case too.
    EXPECT_EQ(run.err, std::string("make-sample-universe: ") + c.problem +
                           "\nTry 'make-sample-universe --help' for more information.\n")
        << c.arguments;
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvex::testing
