#include "support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quorvex::testing {

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  // Restore write access first, in case a test took it away.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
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
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::string sampleUniverse(int ferrengi, int federation, int southwest, int northeast, std::size_t size) {
  std::string image(size, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7 + 3) % 251);
  const int sectors[4] = {ferrengi, federation, southwest, northeast};
  for (int i = 0; i < 4; ++i) {
    const std::size_t offset = 88 + 2 * static_cast<std::size_t>(i);
    const auto bits = static_cast<unsigned>(static_cast<unsigned short>(sectors[i]));
    if (offset < image.size()) image[offset] = static_cast<char>(bits & 0xff);
    if (offset + 1 < image.size()) image[offset + 1] = static_cast<char>(bits >> 8);
  }
  return image;
}

StartedProcess startQuorvexBinary(const std::string& directory, std::string_view input,
                                  const std::vector<std::string>& arguments) {
  // A run that is refused before the dialogue exits without reading its keys;
  // writing them must then fail with EPIPE rather than kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  int toChild[2];
  int fromChild[2];
  if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(toChild[0], STDIN_FILENO);
    ::dup2(fromChild[1], STDOUT_FILENO);
    ::dup2(fromChild[1], STDERR_FILENO);
    ::close(toChild[0]);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::close(fromChild[1]);
    if (::chdir(directory.c_str()) != 0) ::_exit(125);
    std::vector<char*> argv;
    std::string binary = QUORVEX_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(126);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  std::string_view rest = input;
  while (!rest.empty()) {
    const ssize_t n = ::write(toChild[1], rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(toChild[1]);
  return {pid, fromChild[0]};
}

ProcessResult finishProcess(const StartedProcess& process) {
  ProcessResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(process.outputFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(process.outputFd);
  int status = 0;
  while (::waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProcessResult runQuorvexBinary(const std::string& directory, std::string_view input,
                               const std::vector<std::string>& arguments) {
  return finishProcess(startQuorvexBinary(directory, input, arguments));
}

ProcessResult runQuorvexBinaryUntilTheMazeHolds(const std::string& directory, std::string_view input,
                                                const std::vector<std::string>& arguments) {
  ProcessResult result;
  for (int attempt = 0; attempt < 5; ++attempt) {
    result = runQuorvexBinary(directory, input, arguments);
    if (result.output.find("Error encountered in map.") == std::string::npos) break;
  }
  return result;
}

SeparateStreams runWithSeparateStreams(const std::string& binary, const std::string& directory,
                                       const std::string& arguments) {
  const std::string out = directory + ".stdout";
  const std::string err = directory + ".stderr";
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

bool FaultyFileSystem::shouldFail(const char* operation) {
  if (calls_++ != failAt_) return false;
  failed_ = true;
  failedOperation_ = operation;
  return true;
}

int FaultyFileSystem::fileInfo(const std::string& path, FileInfo& info) {
  return shouldFail("fileInfo") ? error_ : real_.fileInfo(path, info);
}
int FaultyFileSystem::readFile(const std::string& path, std::string& contents) {
  return shouldFail("readFile") ? error_ : real_.readFile(path, contents);
}
int FaultyFileSystem::createIfMissing(const std::string& path, bool& created) {
  return shouldFail("createIfMissing") ? error_ : real_.createIfMissing(path, created);
}
int FaultyFileSystem::removeFile(const std::string& path) {
  return shouldFail("removeFile") ? error_ : real_.removeFile(path);
}
int FaultyFileSystem::resolvePath(const std::string& path, std::string& resolved) {
  return shouldFail("resolvePath") ? error_ : real_.resolvePath(path, resolved);
}
int FaultyFileSystem::openForWriting(const std::string& path, int& fd) {
  return shouldFail("openForWriting") ? error_ : real_.openForWriting(path, fd);
}
int FaultyFileSystem::createTemporary(const std::string& directory, const std::string& stem, std::string& path,
                                      int& fd) {
  return shouldFail("createTemporary") ? error_ : real_.createTemporary(directory, stem, path, fd);
}
int FaultyFileSystem::writeAt(int fd, std::string_view bytes, std::uint64_t offset) {
  if (!shouldFail("writeAt")) return real_.writeAt(fd, bytes, offset);
  // A write that fails midway leaves half of its bytes behind.
  real_.writeAt(fd, bytes.substr(0, bytes.size() / 2), offset);
  return error_;
}
int FaultyFileSystem::resize(int fd, std::uint64_t size) {
  return shouldFail("resize") ? error_ : real_.resize(fd, size);
}
int FaultyFileSystem::copyAttributes(int fd, const FileInfo& like) {
  return shouldFail("copyAttributes") ? error_ : real_.copyAttributes(fd, like);
}
int FaultyFileSystem::syncFile(int fd) { return shouldFail("syncFile") ? error_ : real_.syncFile(fd); }
int FaultyFileSystem::closeFile(int fd) {
  if (!shouldFail("closeFile")) return real_.closeFile(fd);
  real_.closeFile(fd);  // a failed close still releases the descriptor
  return error_;
}
int FaultyFileSystem::renameFile(const std::string& from, const std::string& to) {
  return shouldFail("renameFile") ? error_ : real_.renameFile(from, to);
}
int FaultyFileSystem::syncDirectory(const std::string& directory) {
  return shouldFail("syncDirectory") ? error_ : real_.syncDirectory(directory);
}

}  // namespace quorvex::testing
