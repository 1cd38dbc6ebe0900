#pragma once
// Shared fixtures: an in-memory console, a scratch directory, the real binary
// run through a pipe, and a file system that fails on demand. On Windows
// (the tests under wine) only what needs no POSIX process: the consoles,
// the scratch directory, the file helpers and the failing file system.

#if !defined(_WIN32)
#include <sys/resource.h>
#endif
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/progress.h"
#include "platform/console_device.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "support/forwarding_file_system.h"

namespace quorvex::testing {

// Keys come from a string; everything shown is collected, the phases'
// progress too when they are given `progress`.
class MemoryConsole : public ConsoleDevice {
 public:
  explicit MemoryConsole(std::string keys = {}, bool interactive = false)
      : keys_(std::move(keys)), interactive_(interactive) {}

  ConsoleProgress progress{*this};

  int readByte() override {
    if (next_ >= keys_.size()) return -1;
    return static_cast<unsigned char>(keys_[next_++]);
  }
  void clearScreen() override { output_ += "<clear>"; }
  void showUnderlineCursor() override { output_ += "<cursor>"; }
  bool isInteractive() const override { return interactive_; }

  const std::string& output() const { return output_; }
  void clearOutput() { output_.clear(); }
  std::size_t keysLeft() const { return keys_.size() - next_; }

 protected:
  void writeBytes(std::string_view bytes) override { output_ += bytes; }

 private:
  std::string keys_;
  std::size_t next_ = 0;
  bool interactive_;
  std::string output_;
};

// Keeps every write as it was made, so that dots printed at once can be told
// from dots printed one by one.
class RecordingConsole : public MemoryConsole {
 public:
  using MemoryConsole::MemoryConsole;
  std::vector<std::string> chunks;

 protected:
  void writeBytes(std::string_view bytes) override {
    chunks.emplace_back(bytes);
    MemoryConsole::writeBytes(bytes);
  }
};

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the test. The current directory is moved
// there while the object lives and moved back afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // The names of the directory's entries, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
  std::string previous_;
};

std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, std::string_view bytes);
bool fileExists(const std::string& path);

// The pieces of `text` between separators; the text after the last separator
// is the last piece, empty when `text` ends in one.
std::vector<std::string> splitLines(std::string_view text, std::string_view separator = "\r\n");

// `n` dots, as the phases print them; `count` writes of `width` dots each.
std::string dots(int n);
std::vector<std::string> dotChunks(int count, int width);

// The bytes make-sample-universe writes: header sectors at offset 88 and a
// fixed pattern everywhere else.
std::string sampleUniverse(int ferrengi = 500, int federation = 600, int southwest = 700, int northeast = 800,
                           std::size_t size = 145122);

#if !defined(_WIN32)
struct ProcessResult {
  int exitStatus = -1;  // the exit code, or 128 + signal when killed
  std::string output;   // standard output and standard error together
};

// A started quorvex binary: its process and the read end of its output.
struct StartedProcess {
  pid_t pid = -1;
  int outputFd = -1;
  int inputFd = -1;  // the write end of its standard input, when kept open
};

// Starts the quorvex binary in `directory` with `input` (small enough for a
// pipe's buffer) on a pipe as its standard input, already closed behind it.
StartedProcess startQuorvexBinary(const std::string& directory, std::string_view input,
                                  const std::vector<std::string>& arguments = {});

#endif

// True in a build with AddressSanitizer, where everything runs a few times slower.
bool underSanitizer();

// How long a started binary may take before it counts as hung: 10 s, three
// times that under a sanitizer. A complete run takes well under a second.
std::chrono::milliseconds defaultProcessDeadline();

#if !defined(_WIN32)
// Starts the quorvex binary in `directory` with its standard input a pipe
// that stays open (`inputFd`) until the test writes to it and closes it.
// With `runAs`, the binary runs under that user and group id, without
// supplementary groups (the test must run as root).
StartedProcess startQuorvexBinaryHoldingInput(const std::string& directory, const std::vector<std::string>& arguments,
                                              std::optional<uid_t> runAs = std::nullopt);

// Writes `keys` to a held input and closes it.
void sendKeysAndClose(StartedProcess& process, std::string_view keys);

// Reads what a started process shows into `shown` until `text` has appeared
// (true), its output ends or `timeout` has passed (false).
bool readOutputUntil(const StartedProcess& process, const std::string& text, std::string& shown,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Collects the output of a started process until it ends, and its status.
// A process still running after `deadline` is killed with SIGKILL and the
// test fails, showing what the process wrote so far.
ProcessResult finishProcess(const StartedProcess& process,
                            std::chrono::milliseconds deadline = defaultProcessDeadline());

// Runs the quorvex binary in `directory` with `input` on a pipe as its
// standard input. `arguments` go on its command line. A run that outlives
// `deadline` is killed and fails the test, as in finishProcess.
ProcessResult runQuorvexBinary(const std::string& directory, std::string_view input,
                               const std::vector<std::string>& arguments = {},
                               std::chrono::milliseconds deadline = defaultProcessDeadline());

// As runQuorvexBinary, for tests that need a complete run seeded from the
// clock. Continuity assurance gives up on a small share of random mazes
// ("Error encountered in map"), leaving every file as it was; such a run is
// repeated, up to five times.
ProcessResult runQuorvexBinaryUntilTheMazeHolds(const std::string& directory, std::string_view input,
                                                const std::vector<std::string>& arguments = {},
                                                std::chrono::milliseconds deadline = defaultProcessDeadline());

// In a forked child before exec: every signal back to its default action and
// none blocked, whatever the test runner inherited (nohup, a blocked mask).
void restoreDefaultSignals();

// The write calls of every kind (write, pwrite, ...) that a process made,
// from /proc/PID/io; the process must have ended and not be reaped yet
// (waitid with WNOWAIT). -1 where the system does not count them.
long writeCallsOf(pid_t pid);

// Where the binary's standard output goes in launchQuorvex.
enum class Screen {
  kPipe,        // a pipe the test reads
  kClosedPipe,  // a pipe whose read end is already closed
  kDevFull,     // /dev/full: every write fails with ENOSPC
};

struct LaunchOptions {
  std::vector<std::string> arguments;
  std::string input;  // on a pipe, closed behind it; small enough for its buffer
  Screen screen = Screen::kPipe;
  rlim_t memoryLimit = RLIM_INFINITY;  // the child's address space (RLIMIT_AS)
};

struct LaunchResult {
  int exitStatus = -1;  // the exit code, or 128 + signal when killed
  std::string out;      // empty unless the screen is kPipe
  std::string err;
  long writeCalls = -1;  // write calls of every kind the process made; -1 where unknown
};

// Runs the quorvex binary in `directory` to its end, standard error on a
// pipe of its own. The write calls are read from /proc/PID/io before the
// child is reaped.
LaunchResult launchQuorvex(const std::string& directory, const LaunchOptions& options);

struct SeparateStreams {
  int status = -1;  // the exit code, or -1 when killed
  std::string out;
  std::string err;
};

// Runs `binary` in `directory` through the shell, with `arguments` (shell
// words) and no input; its two output streams go to files of their own
// beside (not inside) the directory.
SeparateStreams runWithSeparateStreams(const std::string& binary, const std::string& directory,
                                       const std::string& arguments);
#endif

// Wraps the real file system; the call numbered `failAt` (counted from 0 over
// every operation that can fail) fails with `error` instead of being made.
class FaultyFileSystem : public ForwardingFileSystem {
 public:
  FaultyFileSystem(int failAt, int error) : failAt_(failAt), error_(error) {}

  int calls() const { return calls_; }
  bool failed() const { return failed_; }
  // The name of the operation that failed, e.g. "renameFile".
  const std::string& failedOperation() const { return failedOperation_; }

  // A write that fails midway leaves half of its bytes behind.
  int writeAt(FileHandle fd, std::string_view bytes, std::uint64_t offset) override;
  // A failed close still releases the handle.
  int closeFile(FileHandle fd) override;
  // Every order is made by a sync, so that each of them is a call that fails.
  bool keepsChangesInOrder(FileHandle /*at*/) override { return false; }

 protected:
  // True when this call is the one to fail.
  bool shouldFail(const char* operation);
  int refusal(const char* operation) override;

 private:
  int failAt_;
  int error_;
  int calls_ = 0;
  bool failed_ = false;
  std::string failedOperation_;
};

// The entry names of an open directory, e.g. of a location's directory.
std::vector<std::string> entriesOf(const std::string& directory);

}  // namespace quorvex::testing
