// "-" as the FILE of --svg, --report, --export and --html, through the real
// binary: the output goes to standard output after everything else, byte for
// byte what the file would hold, and no file is made for it; the names of
// descriptors and standard output's own file are refused, naming "-".

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "gamefile/game_file_names.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

constexpr const char* kRun = "-s 11 -c 250 --coordinates=after";

// A game directory holding a universe a run of kRun wrote.
void prepare(const ScratchDirectory& dir) {
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  ASSERT_EQ(runWithSeparateStreams(QUORVEX_BINARY, dir.path(), kRun).status, 0);
}

// Each output to a file in one directory and to standard output in a twin:
// the same exit status and standard error, standard output then the file's
// bytes, and the twin's files the same.
TEST(StandardOutput, GetsWhatTheFileWouldHoldAfterEverythingElse) {
  const struct {
    const char* arguments;  // FILE stands for the output's name
  } cases[] = {
      {"--check --html=FILE"},
      {"--check --svg=FILE"},
      {"--check --export=FILE"},
      {"--check --export=FILE --svg=u.svg"},
      {"--route=1,500 --export=FILE"},
      {"--route=17,18 --export=FILE"},
      {"-s 12 -c 300 --coordinates=none --report=FILE"},
      {"-s 12 -c 300 --coordinates=before --svg=FILE --html=u.html"},
      {"-n -s 13 -c 40 --coordinates=none --export=FILE"},
      {"-n -s 13 -c 40 --coordinates=none --html=FILE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string toFile = c.arguments;
    std::string toStandardOutput = c.arguments;
    toFile.replace(toFile.find("FILE"), 4, "out.file");
    toStandardOutput.replace(toStandardOutput.find("FILE"), 4, "-");
    ScratchDirectory first;
    prepare(first);
    ScratchDirectory twin;
    prepare(twin);
    const SeparateStreams file = runWithSeparateStreams(QUORVEX_BINARY, first.path(), toFile);
    const SeparateStreams streamed = runWithSeparateStreams(QUORVEX_BINARY, twin.path(), toStandardOutput);
    ASSERT_TRUE(fileExists(first.file("out.file")));
    const std::string written = readFileBytes(first.file("out.file"));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(streamed.status, file.status);
    EXPECT_EQ(streamed.err, file.err);
    // A route's JSON comes before the route it describes; else the output
    // comes last.
    const bool route = toFile.starts_with("--route");
    const std::string expected = route ? written + file.out : file.out + written;
    EXPECT_EQ(streamed.out.size(), expected.size());
    EXPECT_TRUE(streamed.out == expected) << streamed.out.substr(0, 400);
    ASSERT_EQ(::unlink(first.file("out.file").c_str()), 0);
    EXPECT_EQ(first.entries(), twin.entries());
    for (const std::string& name : twin.entries()) {
      EXPECT_EQ(readFileBytes(twin.file(name)), readFileBytes(first.file(name))) << name;
    }
  }
}

TEST(StandardOutput, ItsOtherNamesAndItsFileAreRefusedNamingTheDash) {
  ScratchDirectory dir;
  prepare(dir);
  const std::string data = readFileBytes(dir.file(kDataFileName));
  const std::string map = readFileBytes(dir.file(kMapFileName));
  for (const char* arguments :
       {"--check --html=/dev/stdout", "--check --svg=/dev/fd/1", "--check --export=/dev/stderr",
        "--route=1,2 --export=/proc/self/fd/1", "-s 3 -c 250 --coordinates=none --report=/dev/fd/2"}) {
    SCOPED_TRACE(arguments);
    const SeparateStreams run = runWithSeparateStreams(QUORVEX_BINARY, dir.path(), arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("names an open descriptor, not a file; --"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("=- writes to standard output"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Standard output appended to a file, which the page is then asked for:
  // what was there stays, and what the check printed is added.
  writeFileBytes(dir.file("log.html"), "earlier lines\n");
  const std::string command = "cd '" + dir.path() + "' && '" + QUORVEX_BINARY +
                              "' --check --html=log.html >>log.html 2>'" + dir.path() + ".err'";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 2);
  const std::string error = readFileBytes(dir.path() + ".err");
  ::unlink((dir.path() + ".err").c_str());
  EXPECT_NE(error.find("--html=log.html is the file this run's standard output or error goes to; --html=- writes"),
            std::string::npos)
      << error;
  EXPECT_TRUE(readFileBytes(dir.file("log.html")).starts_with("earlier lines\nChecked obdata.dat"));
  EXPECT_EQ(readFileBytes(dir.file(kDataFileName)), data);
  EXPECT_EQ(readFileBytes(dir.file(kMapFileName)), map);
  EXPECT_FALSE(fileExists(dir.file("-")));
}

}  // namespace
}  // namespace quorvex::testing
