// The console when it is no terminal, through the real binary: piped answers
// with any line end, text gathered into few writes, a standard output that
// fails (a full device, a closed pipe), and failures no step expected.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/run_sequence.h"
#include "commit/commit_record.h"
#include "errors/run_failure.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

struct Files {
  std::string data;
  std::string map;
  std::vector<std::string> entries;
  bool operator==(const Files&) const = default;
};

Files filesOf(const ScratchDirectory& dir) {
  Files files;
  files.data = readFileBytes(dir.file(kDataFileName));
  if (fileExists(dir.file(kMapFileName))) files.map = readFileBytes(dir.file(kMapFileName));
  files.entries = dir.entries();
  return files;
}

// A complete run of `keys` on a fresh sample universe.
struct PipedRun {
  LaunchResult result;
  Files files;
};

PipedRun runOnFreshUniverse(const std::string& keys, const std::vector<std::string>& arguments) {
  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  LaunchOptions options;
  options.arguments = arguments;
  options.input = keys;
  PipedRun run;
  run.result = launchQuorvex(dir.path(), options);
  run.files = filesOf(dir);
  return run;
}

// Answers written with LF or CR LF line ends give the very run that CR gives.
TEST(PipedAnswers, AnyLineEndIsEnter) {
  const struct {
    const char* name;
    std::string keys;
    std::string asCr;  // the same answers with CR line ends
    std::vector<std::string> arguments;
  } cases[] = {
      {"LF", "250\nY1\n", "250\rY1\r", {}},
      {"CR LF", "250\r\nY1\r\n", "250\rY1\r", {}},
      {"LF after a factor out of range", "4\n250\nY2\n", "4\r250\rY2\r", {}},
      {"CR LF then LF", "7\r\n\n250\r\nN", "7\r\r250\rN", {}},
      {"CR LF after a factor out of range", "4\r\n250\r\nN", "4\r250\rN", {}},
      {"echo of the factor", "250\n", "250\r", {"--coordinates=none"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--seed=11");
    const PipedRun expected = runOnFreshUniverse(c.asCr, arguments);
    ASSERT_EQ(expected.result.exitStatus, 0) << expected.result.out;
    ASSERT_NE(expected.result.out.find("Enjoy!"), std::string::npos);
    const PipedRun run = runOnFreshUniverse(c.keys, arguments);
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_EQ(run.result.out, expected.result.out);
    EXPECT_TRUE(run.files == expected.files) << "the files differ";
    EXPECT_EQ(run.result.err, "");
  }
}

// A piped run writes its text at line ends and before key reads, not one
// write per dot: at factor 1800 about 490 writes before, a few dozen now.
TEST(GatheredOutput, PipedRunMakesFewWrites) {
  const std::string keys = "1800\rN";
  const PipedRun run = runOnFreshUniverse(keys, {"--seed=1"});
  ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
  if (run.result.writeCalls < 0) GTEST_SKIP() << "no /proc/PID/io on this system";
  if (kUnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer makes write calls of its own";
  int lines = 0;
  for (char c : run.result.out) lines += c == '\n' ? 1 : 0;
  // At most one write per line end and per key read, and a few for the files.
  EXPECT_LE(run.result.writeCalls, lines + static_cast<long>(keys.size()) + 4) << run.result.out;
  EXPECT_GT(std::count(run.result.out.begin(), run.result.out.end(), '.'), 400);
  std::cout << "piped run at factor 1800: " << run.result.writeCalls << " write calls for " << lines << " lines"
            << std::endl;
}

// Standard output that cannot be written, for what prints and changes
// nothing (--help, --version, --check): a write error on standard error and
// status 1.
TEST(OutputFailure, PrintingCommandsReportTheWriteError) {
  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  // A sound universe first, so that --check itself would succeed.
  LaunchOptions first;
  first.arguments = {"-c", "250", "--coordinates=none", "--seed=1"};
  ASSERT_EQ(launchQuorvex(dir.path(), first).exitStatus, 0);
  LaunchOptions check;
  check.arguments = {"--check"};
  ASSERT_EQ(launchQuorvex(dir.path(), check).exitStatus, 0);
  const Files before = filesOf(dir);

  const struct {
    Screen screen;
    const char* text;
  } screens[] = {{Screen::kDevFull, "No space left on device"}, {Screen::kClosedPipe, "Broken pipe"}};
  for (const auto& screen : screens) {
    for (const char* command : {"--help", "--version", "--check"}) {
      SCOPED_TRACE(std::string(command) + " to " + screen.text);
      LaunchOptions options;
      options.arguments = {command};
      options.screen = screen.screen;
      const LaunchResult result = launchQuorvex(dir.path(), options);
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.err, std::string("quorvex: write error: ") + screen.text + "\n");
      EXPECT_TRUE(filesOf(dir) == before) << "a file changed";
    }
  }
}

// A run whose standard output cannot be written goes on to its end: a
// complete run writes the very universe a run with a screen writes and ends
// with status 0, a dry run leaves the game's files as they were, a run that
// fails changes nothing and says why on standard error; each then says in
// one line that the console text was cut short and what became of the files.
TEST(OutputFailure, RunsGoOnAndSayWhatWasWritten) {
  const struct {
    Screen screen;
    const char* text;
  } screens[] = {{Screen::kDevFull, "No space left on device"}, {Screen::kClosedPipe, "Broken pipe"}};
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    bool universe;  // a sample obdata.dat in the directory
    int status;
    std::string failure;  // the failure's line on standard error, if any
    std::string outcome;
  } cases[] = {
      {"typed answers", {"--seed=2"}, "250\rY1\r", true, 0, "", "the run completed and the universe was written"},
      {"answers as options",
       {"--seed=2", "-c", "1800", "--coordinates=after"},
       "",
       true,
       0,
       "",
       "the run completed and the universe was written"},
      {"a dry run",
       {"--seed=2", "-c", "250", "--coordinates=none", "-n"},
       "",
       true,
       0,
       "",
       "the dry run completed and left the game's files as they were"},
      {"no obdata.dat",
       {"-c", "250", "--coordinates=none"},
       "",
       false,
       1,
       "obdata.dat not found in ",
       "nothing was changed"},
  };
  for (const auto& screen : screens) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " to " + screen.text);
      ScratchDirectory reference;
      ScratchDirectory dir;
      for (const ScratchDirectory* d : {&reference, &dir}) {
        if (c.universe) writeFileBytes(d->file(kDataFileName), sampleUniverse());
      }
      const std::vector<std::string> before = dir.entries();
      const std::string original = c.universe ? readFileBytes(dir.file(kDataFileName)) : "";
      LaunchOptions options;
      options.arguments = c.arguments;
      options.input = c.input;
      const LaunchResult expected = launchQuorvex(reference.path(), options);
      ASSERT_EQ(expected.exitStatus, c.status) << expected.out;
      options.screen = screen.screen;
      const LaunchResult result = launchQuorvex(dir.path(), options);
      EXPECT_EQ(result.exitStatus, c.status);
      const std::string cutShort =
          std::string("quorvex: the console text was cut short (") + screen.text + "); " + c.outcome + "\n";
      if (c.failure.empty()) {
        EXPECT_EQ(result.err, cutShort);
      } else {
        EXPECT_EQ(result.err.rfind("quorvex: " + c.failure, 0), 0u) << result.err;
        ASSERT_GE(result.err.size(), cutShort.size()) << result.err;
        EXPECT_EQ(result.err.substr(result.err.size() - cutShort.size()), cutShort) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
      }
      if (c.status == 0 && std::find(c.arguments.begin(), c.arguments.end(), "-n") == c.arguments.end()) {
        EXPECT_TRUE(filesOf(dir) == filesOf(reference)) << "not the universe a run with a screen writes";
        EXPECT_NE(readFileBytes(dir.file(kDataFileName)), original);
      } else {
        EXPECT_EQ(dir.entries(), before);
        if (c.universe) {
          EXPECT_EQ(readFileBytes(dir.file(kDataFileName)), original);
        }
      }
    }
  }
}

// A console that fails from the first text that contains `from` on.
class FailingConsole : public MemoryConsole {
 public:
  FailingConsole(std::string keys, std::string from) : MemoryConsole(std::move(keys)), from_(std::move(from)) {}
  int outputError() override { return failing_ ? EPIPE : 0; }

 protected:
  void writeBytes(std::string_view bytes) override {
    if (bytes.find(from_) != std::string_view::npos) failing_ = true;
    if (!failing_) MemoryConsole::writeBytes(bytes);
  }

 private:
  std::string from_;
  bool failing_ = false;
};

// Wherever the screen fails, from the title to the final report (the
// progress lines of every output included), the run goes on to commit its
// files and ends with status 0.
TEST(OutputFailure, RunCompletesWhereverTheScreenFailed) {
  ScratchDirectory reference;
  writeFileBytes(reference.file(kDataFileName), sampleUniverse());
  {
    MemoryConsole console("250\rY1\r");
    PosixFileSystem fs;
    RunOptions options;
    options.seed = 3;
    ASSERT_EQ(runQuorvex(console, fs, options), 0) << console.output();
  }
  for (const char* from :
       {"Quorvex --", "Exploding nebulae", "Writing new universe", "Creating map file", "Done with creation"}) {
    SCOPED_TRACE(from);
    ScratchDirectory dir;
    writeFileBytes(dir.file(kDataFileName), sampleUniverse());
    FailingConsole console("250\rY1\r", from);
    PosixFileSystem fs;
    RunOptions options;
    options.seed = 3;
    EXPECT_EQ(runQuorvex(console, fs, options), 0);
    EXPECT_EQ(console.outputError(), EPIPE);
    EXPECT_TRUE(filesOf(dir) == filesOf(reference)) << "not the universe of a run with a screen";
  }
}

// A file system that throws where a real one might run out of memory or
// meet a fault no step expected: measuring nebulae.txt, or writing the first
// temporary file of the commit (the map's, when there are no extra files).
class ThrowingFileSystem : public PosixFileSystem {
 public:
  explicit ThrowingFileSystem(bool outOfMemory) : outOfMemory_(outOfMemory) {}
  int openFile(int at, const std::string& name, int flags, int& fd) override {
    const int error = PosixFileSystem::openFile(at, name, flags, fd);
    if (error == 0 && name == kNameFileName) namesFd_ = fd;
    return error;
  }
  int statOpen(int fd, FileStatus& status) override {
    // Only where the run measures the name file to choose its names.
    if (fd == namesFd_ && std::string_view(currentStep()) == "reading nebulae.txt") fail();
    return PosixFileSystem::statOpen(fd, status);
  }
  int createUnnamed(int at, int& fd) override {
    const int error = PosixFileSystem::createUnnamed(at, fd);
    return noteTemporary(error, fd);
  }
  int createNamed(int at, const std::string& name, int& fd) override {
    const int error = PosixFileSystem::createNamed(at, name, fd);
    return name == kCommitRecordName ? error : noteTemporary(error, fd);  // the record holds no data
  }
  int writeAt(int fd, std::string_view bytes, std::uint64_t offset) override {
    if (fd == firstTemporaryFd_) fail();
    return PosixFileSystem::writeAt(fd, bytes, offset);
  }

 private:
  int noteTemporary(int error, int fd) {
    if (error == 0 && firstTemporaryFd_ < 0) firstTemporaryFd_ = fd;
    return error;
  }
  void fail() const {
    if (outOfMemory_) throw std::bad_alloc();
    throw std::logic_error("unexpected state");
  }
  bool outOfMemory_;
  int namesFd_ = -1;
  int firstTemporaryFd_ = -1;
};

// Out of memory, or any other failure, names the step that was running and
// leaves no temporary file behind.
TEST(UncaughtFailure, NamesTheStepThatWasRunning) {
  const struct {
    bool outOfMemory;
    bool nameFile;  // else the commit is where it fails
    std::string message;
  } cases[] = {
      {true, true, "\r\nOut of memory (reading nebulae.txt)\r\n"},
      {false, true, "\r\nInternal error: unexpected state (reading nebulae.txt)\r\n"},
      {true, false, "\r\nOut of memory (writing the new files)\r\n"},
      {false, false, "\r\nInternal error: unexpected state (writing the new files)\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ScratchDirectory dir;
    writeFileBytes(dir.file(kDataFileName), sampleUniverse());
    if (c.nameFile) writeFileBytes(dir.file(kNameFileName), std::string(200, 'n'));
    const std::string before = readFileBytes(dir.file(kDataFileName));
    MemoryConsole console("250\rN");
    ThrowingFileSystem fs(c.outOfMemory);
    RunOptions options;
    options.seed = 3;
    EXPECT_EQ(runQuorvex(console, fs, options), 1);
    EXPECT_NE(console.output().find(c.message), std::string::npos) << console.output();
    if (c.nameFile) {
      EXPECT_EQ(readFileBytes(dir.file(kDataFileName)), before);
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{kNameFileName, kDataFileName}));
    } else {
      EXPECT_EQ(dir.entries(), std::vector<std::string>{kDataFileName});
    }
  }
}

// --check of a data file larger than the memory it may use ends with a
// message, not by an uncaught exception (signal 6).
TEST(UncaughtFailure, CheckOutOfMemoryIsReported) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
  ScratchDirectory dir;
  const std::string path = dir.file(kDataFileName);
  writeFileBytes(path, sampleUniverse());
  // 48 MiB, sparse, read whole by the check; the child may use 40 MiB.
  ASSERT_EQ(::truncate(path.c_str(), 48 << 20), 0) << std::strerror(errno);
  LaunchOptions options;
  options.arguments = {"--check"};
  options.memoryLimit = 40 << 20;
  const LaunchResult result = launchQuorvex(dir.path(), options);
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(result.err, "quorvex: Out of memory (checking the universe files)\n");
}

}  // namespace
}  // namespace quorvex::testing
