/*
 * Gives tests a scratch directory, byte-exact file access, ways to run the quorvex binary, and a
 * file system that fails at a chosen call. The process helpers fork a child with its standard
 * streams on pipes, feed its input, and collect its output and exit status under a deadline. A
 * started process holds open descriptors and an unreaped child until finishProcess has taken it,
 * so each start needs one finish. launchQuorvex does the whole run by itself, with the two output
 * streams kept apart and no deadline.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "gamefile/game_data_layout.h"
#include "tools/sample_universe_image.h"

namespace quorvex::testing {

// Makes a new directory and moves the process into it. The working directory belongs to the whole
// process, so when two of these objects overlap they must go in the reverse order of their making,
// as each returns to the directory it found.
ScratchDirectory::ScratchDirectory() {
#if defined(_WIN32)
  // No mkdtemp: a random name, made anew until it is free.
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() / ("quorvex-test-" + std::to_string(random()));
    // create_directory returns false when the name is already taken, which leads to another try;
    // other errors throw from here.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.generic_string();
      break;
    }
    // Attempts count from 0, so this gives up after 101 names that were all taken.
    if (attempt == 100) throw std::runtime_error("no scratch directory could be made");
  }
#else
  // mkdtemp writes the chosen letters over the six X's in this very buffer, so it has to be a
  // writable string, and path_ can take it only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // Leaves the directory before removing it, since some systems refuse to remove a working
  // directory. Errors go into a code nobody reads, because a destructor must not throw.
  std::filesystem::current_path(previous_, ignored);
  // Restore write access first, in case a test took it away.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  // The directory iterator promises no order, so sorting is what lets a test compare the names
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  // An empty file sets the fail bit of the string stream here, so that bit is not checked; the
  // result is then an empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path) {
  std::error_code ignored;
  // symlink_status looks at the link and not at its target, so a dangling symbolic link counts as
  // existing. A path that cannot be examined counts as absent.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// Gives one more piece than there are separators: "a\nb\n" split at "\n" becomes "a", "b" and "",
// and an empty text becomes one empty piece. The separator must not be empty, as it would be found
// at 0 for ever.
std::vector<std::string> splitLines(std::string_view text, std::string_view separator) {
  std::vector<std::string> lines;
  for (;;) {
    const std::size_t end = text.find(separator);
    if (end == std::string_view::npos) {
      lines.emplace_back(text);
      return lines;
    }
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + separator.size());
  }
}

// The count must not be negative, because the cast would turn it into an enormous length.
std::string dots(int n) { return std::string(static_cast<std::size_t>(n), '.'); }
std::vector<std::string> dotChunks(int count, int width) { return std::vector<std::string>(count, dots(width)); }

std::string sampleUniverse(int ferrengi, int federation, int southwest, int northeast, std::size_t size) {
  const std::int16_t header[4] = {static_cast<std::int16_t>(ferrengi), static_cast<std::int16_t>(federation),
                                  static_cast<std::int16_t>(southwest), static_cast<std::int16_t>(northeast)};
  return sampleUniverseImage(header, size);
}

#if !defined(_WIN32)
// Forks the binary with its input pipe still open, so that the caller decides when keys arrive and
// when input ends. Standard output and standard error share one pipe and come back interleaved.
// The child reports a failed setup by its exit status: 124 for the change of user, 125 for the
// directory, 126 for the exec.
StartedProcess startQuorvexBinaryHoldingInput(const std::string& directory, const std::vector<std::string>& arguments,
                                              std::optional<uid_t> runAs) {
  // A run that is refused before the dialogue exits without reading its keys;
  // writing them must then fail with EPIPE rather than kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  int toChild[2];
  int fromChild[2];
  if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // An ignored signal stays ignored across execv, so without this the program would start with
    // SIGPIPE ignored, as set above for the test.
    restoreDefaultSignals();
    ::dup2(toChild[0], STDIN_FILENO);
    ::dup2(fromChild[1], STDOUT_FILENO);
    ::dup2(fromChild[1], STDERR_FILENO);
    ::close(toChild[0]);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::close(fromChild[1]);
    // The groups go first, since a process that has given up its root identity may no longer
    // change them. The one number serves as both user and group id.
    if (runAs && (::setgroups(0, nullptr) != 0 || ::setgid(*runAs) != 0 || ::setuid(*runAs) != 0)) ::_exit(124);
    if (::chdir(directory.c_str()) != 0) ::_exit(125);
    std::vector<char*> argv;
    std::string binary = QUORVEX_BINARY;
    argv.push_back(binary.data());
    // execv wants writable character pointers, so argv points into these copies. They are all made
    // before the first pointer is taken, as a growing vector could move them.
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(126);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // The parent has closed its copies of the child's ends. While it held the write end of the
  // output pipe, reading could never reach end of file.
  return {pid, fromChild[0], toChild[1]};
}

StartedProcess startQuorvexBinary(const std::string& directory, std::string_view input,
                                  const std::vector<std::string>& arguments) {
  StartedProcess process = startQuorvexBinaryHoldingInput(directory, arguments);
  sendKeysAndClose(process, input);
  return process;
}

void sendKeysAndClose(StartedProcess& process, std::string_view keys) {
  while (!keys.empty()) {
    // A pipe may take only part of the keys, so the loop goes on with what is left.
    const ssize_t n = ::write(process.inputFd, keys.data(), keys.size());
    if (n <= 0) break;  // a refused run has gone without reading
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(process.inputFd);
  // Tells finishProcess that the input is closed already.
  process.inputFd = -1;
}

#endif

// GCC announces the address sanitizer by a macro and Clang through __has_feature. The Clang test
// is nested because a preprocessor without __has_feature could not parse it in the same condition.
bool underSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

std::chrono::milliseconds defaultProcessDeadline() {
  // Instrumented code runs several times slower, hence the longer limit.
  return std::chrono::milliseconds(underSanitizer() ? 30000 : 10000);
}

#if !defined(_WIN32)

namespace {

// Waits for output on `fd` until `until`; false when the time ran out first.
bool waitForOutput(int fd, std::chrono::steady_clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // The remainder is cut to whole milliseconds, so less than one left counts as time run out.
    if (left.count() <= 0) return false;
    pollfd watched{fd, POLLIN, 0};
    // Waits a second at most before looking at the clock again, which also keeps the value within
    // the int that poll takes.
    const int ready = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    // A closed pipe counts as ready too; the caller's read then returns 0 and so learns of the
    // end.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
  }
}

// Reaps the process, waiting until `until` at most; false when it still runs.
bool reap(pid_t pid, std::chrono::steady_clock::time_point until, int& status) {
  for (;;) {
    // WNOHANG makes waitpid return 0 while the child runs. The status is asked for before the
    // clock, so a child that has already exited is reaped even when the deadline has passed.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

bool readOutputUntil(const StartedProcess& process, const std::string& text, std::string& shown,
                     std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Searches all the text gathered so far, so a match split between two reads is found, and one
  // already in `shown` returns true without reading.
  while (shown.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd output{process.outputFd, POLLIN, 0};
    // Short waits bring the loop back to the deadline check when the program is silent.
    if (::poll(&output, 1, 20) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(process.outputFd, buffer, sizeof buffer);
    if (n <= 0) return false;
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Closes the input, reads the output to its end and only then reaps, since a child blocked on a
// full pipe would never exit. One deadline covers both the reading and the reaping. An overrun is
// recorded as a test failure, not thrown, so the caller still gets the output and a status.
ProcessResult finishProcess(const StartedProcess& process, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  if (process.inputFd >= 0) ::close(process.inputFd);
  ProcessResult result;
  char buffer[4096];
  bool inTime = true;
  for (;;) {
    if (!waitForOutput(process.outputFd, until)) {
      inTime = false;
      break;
    }
    const ssize_t n = ::read(process.outputFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  if (!inTime || !reap(process.pid, until, status)) {
    ::kill(process.pid, SIGKILL);
    // After SIGKILL this wait may block without a time limit, and it is repeated only when a
    // signal interrupts it.
    while (::waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Whatever it wrote before the kill is still in the pipe.
    for (;;) {
      const ssize_t n = ::read(process.outputFd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ADD_FAILURE() << "quorvex still ran after " << deadline.count() << " ms and was killed; its output so far:\n"
                  << result.output;
  }
  ::close(process.outputFd);
  // Follows the shell's convention: an exit with 3 gives 3, while death by SIGKILL, signal 9,
  // gives 137.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProcessResult runQuorvexBinary(const std::string& directory, std::string_view input,
                               const std::vector<std::string>& arguments, std::chrono::milliseconds deadline) {
  return finishProcess(startQuorvexBinary(directory, input, arguments), deadline);
}

// Runs the binary up to five times, until the output is free of the message for a maze that could
// not be repaired. If all five show it, the last result is returned as it is, so the caller's own
// checks then see it. Each attempt uses the same directory and finds the files an earlier one left
// there.
ProcessResult runQuorvexBinaryUntilTheMazeHolds(const std::string& directory, std::string_view input,
                                                const std::vector<std::string>& arguments,
                                                std::chrono::milliseconds deadline) {
  ProcessResult result;
  for (int attempt = 0; attempt < 5; ++attempt) {
    result = runQuorvexBinary(directory, input, arguments, deadline);
    if (result.output.find("Error encountered in map.") == std::string::npos) break;
  }
  return result;
}

void restoreDefaultSignals() {
  for (int signal = 1; signal < NSIG; ++signal) {
    // The system does not let these two be changed. Results for the other numbers are ignored, as
    // the C library keeps a few for itself.
    if (signal != SIGKILL && signal != SIGSTOP) ::signal(signal, SIG_DFL);
  }
  // The mask of blocked signals also survives execv, so it is emptied as well.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Reads the kernel's count of write system calls from lines such as "syscw: 12", where the key
// keeps its colon. Gives -1 when the file cannot be read or lacks the line. The process must not
// have been reaped yet, because its /proc entry goes with it.
long writeCallsOf(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

LaunchResult launchQuorvex(const std::string& directory, const LaunchOptions& options) {
  ::signal(SIGPIPE, SIG_IGN);
  int toChild[2];
  int fromChild[2];
  int errors[2];
  if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0 || ::pipe(errors) != 0) throw std::runtime_error("pipe failed");
  int screen = fromChild[1];
  if (options.screen == Screen::kClosedPipe) {
    ::close(fromChild[0]);
    // With the read end closed before the fork, the program's very first write to the screen
    // already meets a broken pipe.
    fromChild[0] = -1;
  } else if (options.screen == Screen::kDevFull) {
    // Linux fails each write to this device with ENOSPC, as a full disk would.
    screen = ::open("/dev/full", O_WRONLY);
    if (screen < 0) throw std::runtime_error("cannot open /dev/full");
    ::close(fromChild[0]);
    ::close(fromChild[1]);
    fromChild[0] = -1;
    fromChild[1] = -1;
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    restoreDefaultSignals();
    // Set in the child alone, so the test process keeps its own limit; the limit carries over
    // execv to the program.
    if (options.memoryLimit != RLIM_INFINITY) {
      const rlimit limit{options.memoryLimit, options.memoryLimit};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::dup2(toChild[0], STDIN_FILENO);
    ::dup2(screen, STDOUT_FILENO);
    ::dup2(errors[1], STDERR_FILENO);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1], errors[0], errors[1], screen}) {
      // Skips the -1 entries and the three standard descriptors just put in place. `screen` is
      // often the same number as fromChild[1], and closing it a second time merely fails.
      if (fd > STDERR_FILENO) ::close(fd);
    }
    if (::chdir(directory.c_str()) != 0) ::_exit(125);
    std::vector<char*> argv;
    std::string binary = QUORVEX_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies = options.arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(126);
  }
  ::close(toChild[0]);
  ::close(errors[1]);
  // Only /dev/full gives `screen` a descriptor of its own; otherwise it is fromChild[1], which the
  // next line closes.
  if (screen != fromChild[1]) ::close(screen);
  if (fromChild[1] >= 0) ::close(fromChild[1]);
  std::string_view rest = options.input;
  while (!rest.empty()) {
    const ssize_t n = ::write(toChild[1], rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(toChild[1]);

  LaunchResult result;
  // Both streams are watched together, since reading one to its end first could leave the child
  // stuck on the other's full pipe. poll passes over a negative descriptor, so a closed screen
  // needs no special case.
  pollfd ends[2] = {{fromChild[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
  std::string* texts[2] = {&result.out, &result.err};
  while (ends[0].fd >= 0 || ends[1].fd >= 0) {
    if (::poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(ends[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(ends[i].fd);
        // Takes this stream out of the poll; the loop ends when both are -1.
        ends[i].fd = -1;
      }
    }
  }
  siginfo_t info{};
  // WNOWAIT waits for the exit but leaves the child unreaped, so its /proc entry is still there
  // for the write count. The waitpid below then reaps it.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  result.writeCalls = writeCallsOf(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

SeparateStreams runWithSeparateStreams(const std::string& binary, const std::string& directory,
                                       const std::string& arguments) {
  // The captures lie beside the directory, not in it: "/tmp/a" gives "/tmp/a.stdout". A test that
  // lists the directory afterwards does not see them.
  const std::string out = directory + ".stdout";
  const std::string err = directory + ".stderr";
  // The paths stand in single quotes and so must not contain one. The arguments are unquoted,
  // which lets the shell split them into words.
  const std::string command =
      "cd '" + directory + "' && '" + binary + "' " + arguments + " </dev/null >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  SeparateStreams streams;
  streams.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  streams.out = readFileBytes(out);
  streams.err = readFileBytes(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return streams;
}

#endif

bool FaultyFileSystem::shouldFail(const char* operation) {
  // The count moves on with every call, so the fault strikes once: with failAt_ at 2, the call
  // that finds calls_ at 2 fails and the next one finds 3.
  if (calls_++ != failAt_) return false;
  failed_ = true;
  failedOperation_ = operation;
  return true;
}

int FaultyFileSystem::openDirectory(int at, const std::string& path, int& fd, bool& readable) {
  // An injected failure returns before the real call, so nothing happens on disk and the output
  // parameters keep their old values. Most operations below follow this pattern.
  return shouldFail("openDirectory") ? error_ : real_.openDirectory(at, path, fd, readable);
}
int FaultyFileSystem::openFile(int at, const std::string& name, int flags, int& fd) {
  return shouldFail("openFile") ? error_ : real_.openFile(at, name, flags, fd);
}
int FaultyFileSystem::clearNonBlocking(int fd) {
  return shouldFail("clearNonBlocking") ? error_ : real_.clearNonBlocking(fd);
}
int FaultyFileSystem::statAt(int at, const std::string& name, FileStatus& status) {
  return shouldFail("statAt") ? error_ : real_.statAt(at, name, status);
}
int FaultyFileSystem::statOpen(int fd, FileStatus& status) {
  return shouldFail("statOpen") ? error_ : real_.statOpen(fd, status);
}
int FaultyFileSystem::readLink(int at, const std::string& name, std::string& target) {
  return shouldFail("readLink") ? error_ : real_.readLink(at, name, target);
}
int FaultyFileSystem::readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset, std::size_t& got) {
  return shouldFail("readAt") ? error_ : real_.readAt(fd, buffer, size, offset, got);
}
int FaultyFileSystem::lockFile(int fd, bool exclusive) {
  return shouldFail("lockFile") ? error_ : real_.lockFile(fd, exclusive);
}
int FaultyFileSystem::listDirectory(int at, std::vector<std::string>& names) {
  return shouldFail("listDirectory") ? error_ : real_.listDirectory(at, names);
}
int FaultyFileSystem::createUnnamed(int at, int& fd) {
  return shouldFail("createUnnamed") ? error_ : real_.createUnnamed(at, fd);
}
int FaultyFileSystem::createNamed(int at, const std::string& name, int& fd) {
  return shouldFail("createNamed") ? error_ : real_.createNamed(at, name, fd);
}
int FaultyFileSystem::nameUnnamed(int fd, int at, const std::string& name) {
  return shouldFail("nameUnnamed") ? error_ : real_.nameUnnamed(fd, at, name);
}
int FaultyFileSystem::linkFile(int at, const std::string& from, const std::string& to) {
  return shouldFail("linkFile") ? error_ : real_.linkFile(at, from, to);
}
int FaultyFileSystem::renameFile(int at, const std::string& from, const std::string& to) {
  return shouldFail("renameFile") ? error_ : real_.renameFile(at, from, to);
}
int FaultyFileSystem::exchangeFiles(int at, const std::string& a, const std::string& b) {
  return shouldFail("exchangeFiles") ? error_ : real_.exchangeFiles(at, a, b);
}
int FaultyFileSystem::removeFile(int at, const std::string& name) {
  return shouldFail("removeFile") ? error_ : real_.removeFile(at, name);
}
int FaultyFileSystem::freeSpace(int fd, std::uint64_t& bytes) {
  return shouldFail("freeSpace") ? error_ : real_.freeSpace(fd, bytes);
}
int FaultyFileSystem::resize(int fd, std::uint64_t size) {
  return shouldFail("resize") ? error_ : real_.resize(fd, size);
}
int FaultyFileSystem::copyAttributes(int fd, const FileStatus& like) {
  return shouldFail("copyAttributes") ? error_ : real_.copyAttributes(fd, like);
}

int FaultyFileSystem::copyExtendedAttributes(int fd, int at, const std::string& name) {
  // Passed on without being counted, so it is never the call that fails and does not shift the
  // position of later ones.
  return real_.copyExtendedAttributes(fd, at, name);
}
int FaultyFileSystem::setAttribute(int fd, const std::string& key, std::string_view value) {
  return shouldFail("setAttribute") ? error_ : real_.setAttribute(fd, key, value);
}
int FaultyFileSystem::readAttribute(int fd, const std::string& key, std::string& value) {
  return shouldFail("readAttribute") ? error_ : real_.readAttribute(fd, key, value);
}
int FaultyFileSystem::syncFile(int fd) { return shouldFail("syncFile") ? error_ : real_.syncFile(fd); }
int FaultyFileSystem::syncDirectory(int at) { return shouldFail("syncDirectory") ? error_ : real_.syncDirectory(at); }
int FaultyFileSystem::writeAt(int fd, std::string_view bytes, std::uint64_t offset) {
  if (!shouldFail("writeAt")) return real_.writeAt(fd, bytes, offset);
  // A write that fails midway leaves half of its bytes behind.
  real_.writeAt(fd, bytes.substr(0, bytes.size() / 2), offset);
  return error_;
}
int FaultyFileSystem::closeFile(int fd) {
  if (!shouldFail("closeFile")) return real_.closeFile(fd);
  real_.closeFile(fd);  // a failed close still releases the descriptor
  return error_;
}

// Lists the directory's own entries by bare name, without going into subdirectories, sorted for
// comparison as in ScratchDirectory::entries.
std::vector<std::string> entriesOf(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quorvex::testing
