/*
 * Carries out file operations through POSIX calls and turns each outcome into 0 or an errno value.
 * The methods keep nothing between calls: a descriptor handed out through `fd` is the caller's to
 * pass on to writing, resizing and syncing, and finally to closeFile. Those that open a file only
 * for their own use close it before returning.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace quorvex {
namespace {

// Ensures that a failure is never reported as 0. Call it before anything else can change errno.
int lastError() { return errno != 0 ? errno : EIO; }

}  // namespace

int PosixFileSystem::fileInfo(const std::string& path, FileInfo& info) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return lastError();
  if (S_ISDIR(st.st_mode)) return EISDIR;
  info.size = static_cast<std::uint64_t>(st.st_size);
  // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
  info.mode = st.st_mode & 07777;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.links = st.st_nlink;
  return 0;
}

int PosixFileSystem::readFile(const std::string& path, std::string& contents) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lastError();
  contents.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before the close, which may overwrite errno. `contents` then holds whatever was read
      // so far.
      const int error = lastError();
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return 0;
}

int PosixFileSystem::createIfMissing(const std::string& path, bool& created) {
  created = false;
  // O_EXCL makes the test and the creation one step, so `created` is true only if this call made
  // the file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    created = true;
    return ::close(fd) == 0 ? 0 : lastError();
  }
  if (errno != EEXIST) return lastError();
  struct stat st {};
  // The name may be a symbolic link to nothing, which O_EXCL refuses as existing; stat then
  // reports ENOENT.
  if (::stat(path.c_str(), &st) != 0) return lastError();
  return S_ISDIR(st.st_mode) ? EISDIR : 0;
}

int PosixFileSystem::removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : lastError(); }

int PosixFileSystem::resolvePath(const std::string& path, std::string& resolved) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return lastError();
  resolved = real;
  std::free(real);
  return 0;
}

int PosixFileSystem::openForWriting(const std::string& path, int& fd) {
  // Neither creates nor truncates: the file must exist, and its old bytes stay until overwritten.
  fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  return fd >= 0 ? 0 : lastError();
}

int PosixFileSystem::createTemporary(const std::string& directory, const std::string& stem, std::string& path,
                                     int& fd) {
  std::string pattern = directory + "/" + stem + "XXXXXX";
  // mkostemp replaces the six X in place, so it needs a writable, null-terminated copy; the name
  // it chose is read back from there.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return lastError();
  path = name.data();
  return 0;
}

// Loops because pwrite may take only part: if 4 of 10 bytes at offset 100 are written, the next
// call writes 6 at 104.
int PosixFileSystem::writeAt(int fd, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    // No progress without an error is treated as a full disk, or the loop might never end.
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return 0;
}

int PosixFileSystem::resize(int fd, std::uint64_t size) {
  // Allocate the blocks, not just a hole, so that a full disk shows here.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return lastError();
  if (static_cast<std::uint64_t>(st.st_size) < size) {
    // Growing from 100 to 250 bytes allocates 150 from offset 100. The error is the return value,
    // not errno; where allocation is not supported, ftruncate alone sets the length.
    const int error = ::posix_fallocate(fd, st.st_size, static_cast<off_t>(size) - st.st_size);
    if (error != 0 && error != EOPNOTSUPP && error != EINVAL) return error;
  }
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : lastError();
}

int PosixFileSystem::copyAttributes(int fd, const FileInfo& like) {
  // Keeping the owner is a courtesy: only a privileged process may give a
  // file away, so a refusal here is no failure.
  if (::fchown(fd, like.owner, like.group) != 0 && errno != EPERM) return lastError();
  // Comes after fchown, which may clear the set-id bits.
  return ::fchmod(fd, like.mode) == 0 ? 0 : lastError();
}

int PosixFileSystem::syncFile(int fd) { return ::fsync(fd) == 0 ? 0 : lastError(); }

// Not retried on an error: on Linux the descriptor is gone even then, and its number may already
// be reused.
int PosixFileSystem::closeFile(int fd) { return ::close(fd) == 0 ? 0 : lastError(); }

int PosixFileSystem::renameFile(const std::string& from, const std::string& to) {
  // Replaces an existing `to` in one step; both paths must lie on the same file system.
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : lastError();
}

// Syncing a file does not secure its name; a rename or new entry needs its directory synced too.
int PosixFileSystem::syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastError();
  const int result = ::fsync(fd) == 0 ? 0 : lastError();
  ::close(fd);
  return result;
}

mode_t defaultFileMode() {
  // The mask can only be read by setting it, so it is 0 until restored; no other thread may create
  // files meanwhile. A mask of 022 gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace quorvex
