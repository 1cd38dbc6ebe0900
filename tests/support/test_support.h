#pragma once
// Shared fixtures: an in-memory console, a scratch directory, the real binary
// run through a pipe, and a file system that fails on demand.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_device.h"
#include "platform/file_system.h"

namespace quorvex::testing {

// Keys come from a string; everything shown is collected.
class MemoryConsole : public ConsoleDevice {
 public:
  explicit MemoryConsole(std::string keys = {}, bool interactive = false)
      : keys_(std::move(keys)), interactive_(interactive) {}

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

// The bytes make-sample-universe writes: header sectors at offset 88 and a
// fixed pattern everywhere else.
std::string sampleUniverse(int ferrengi = 500, int federation = 600, int southwest = 700, int northeast = 800,
                           std::size_t size = 145122);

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

// Starts the quorvex binary in `directory` with its standard input a pipe
// that stays open (`inputFd`) until the test writes to it and closes it.
// With `runAs`, the binary runs under that user and group id, without
// supplementary groups (the test must run as root).
StartedProcess startQuorvexBinaryHoldingInput(const std::string& directory, const std::vector<std::string>& arguments,
                                              std::optional<uid_t> runAs = std::nullopt);

// Writes `keys` to a held input and closes it.
void sendKeysAndClose(StartedProcess& process, std::string_view keys);

// Collects the output of a started process until it ends, and its status.
ProcessResult finishProcess(const StartedProcess& process);

// Runs the quorvex binary in `directory` with `input` on a pipe as its
// standard input. `arguments` go on its command line.
ProcessResult runQuorvexBinary(const std::string& directory, std::string_view input,
                               const std::vector<std::string>& arguments = {});

// As runQuorvexBinary, for tests that need a complete run seeded from the
// clock. Continuity assurance gives up on a small share of random mazes
// ("Error encountered in map"), leaving every file as it was; such a run is
// repeated, up to five times.
ProcessResult runQuorvexBinaryUntilTheMazeHolds(const std::string& directory, std::string_view input,
                                                const std::vector<std::string>& arguments = {});

// Wraps the real file system; the call numbered `failAt` (counted from 0 over
// every operation that can fail) fails with `error` instead of being made.
class FaultyFileSystem : public FileSystem {
 public:
  FaultyFileSystem(int failAt, int error) : failAt_(failAt), error_(error) {}

  int calls() const { return calls_; }
  bool failed() const { return failed_; }
  // The name of the operation that failed, e.g. "renameFile".
  const std::string& failedOperation() const { return failedOperation_; }

  int openDirectory(int at, const std::string& path, int& fd, bool& readable) override;
  int openFile(int at, const std::string& name, int flags, int& fd) override;
  int clearNonBlocking(int fd) override;
  int statAt(int at, const std::string& name, FileStatus& status) override;
  int statOpen(int fd, FileStatus& status) override;
  int readLink(int at, const std::string& name, std::string& target) override;
  int readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset, std::size_t& got) override;
  int lockFile(int fd, bool exclusive) override;
  int listDirectory(int at, std::vector<std::string>& names) override;
  int createUnnamed(int at, int& fd) override;
  int createNamed(int at, const std::string& name, int& fd) override;
  int nameUnnamed(int fd, int at, const std::string& name) override;
  int linkFile(int at, const std::string& from, const std::string& to) override;
  int renameFile(int at, const std::string& from, const std::string& to) override;
  int exchangeFiles(int at, const std::string& a, const std::string& b) override;
  int removeFile(int at, const std::string& name) override;
  int freeSpace(int fd, std::uint64_t& bytes) override;
  int writeAt(int fd, std::string_view bytes, std::uint64_t offset) override;
  int resize(int fd, std::uint64_t size) override;
  int copyAttributes(int fd, const FileStatus& like) override;
  int syncFile(int fd) override;
  int syncDirectory(int at) override;
  int closeFile(int fd) override;
  void release(int fd) override { real_.release(fd); }

 protected:
  // True when this call is the one to fail.
  bool shouldFail(const char* operation);

 private:
  PosixFileSystem real_;
  int failAt_;
  int error_;
  int calls_ = 0;
  bool failed_ = false;
  std::string failedOperation_;
};

// The entry names of an open directory, e.g. of a location's directory.
std::vector<std::string> entriesOf(const std::string& directory);

}  // namespace quorvex::testing
