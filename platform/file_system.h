#pragma once
// The file operations a run needs, behind a small interface so that tests can
// make any one of them fail. Every operation returns 0 or an errno value.
// Files are named relative to an open directory (`at`), never by a path the
// program builds itself, so the length of the directory's own path and a
// renamed parent do not matter.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

struct FileStatus {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t type = 0;  // the S_IFMT bits
  mode_t mode = 0;  // permission bits only
  uid_t owner = 0;
  gid_t group = 0;
  nlink_t links = 1;
  std::uint64_t size = 0;

  bool sameFileAs(const FileStatus& other) const { return device == other.device && inode == other.inode; }
};

// Wraps a call whose failure the caller accepts on purpose, so that it reads
// as such: a cleanup whose leftover the next run removes, a directory sync
// that is no reason to stop. Every other error code must be looked at.
inline void bestEffort(int /*error*/) {}

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens the directory `path` (relative to `at`, or absolute) as a base for
  // the other operations: for reading where allowed (`readable`), else for
  // lookups only.
  [[nodiscard]] virtual int openDirectory(int at, const std::string& path, int& fd, bool& readable) = 0;
  // Opens the file `name` in `at` with `flags` (O_RDONLY, O_WRONLY or O_RDWR)
  // without following a final symbolic link and without blocking on a FIFO
  // or a device; clearNonBlocking undoes the latter once the file is known.
  [[nodiscard]] virtual int openFile(int at, const std::string& name, int flags, int& fd) = 0;
  [[nodiscard]] virtual int clearNonBlocking(int fd) = 0;
  // The status of `name` in `at` itself: a symbolic link is not followed.
  [[nodiscard]] virtual int statAt(int at, const std::string& name, FileStatus& status) = 0;
  [[nodiscard]] virtual int statOpen(int fd, FileStatus& status) = 0;
  [[nodiscard]] virtual int readLink(int at, const std::string& name, std::string& target) = 0;
  // Reads up to `size` bytes at `offset`; `got` is 0 at the end of the file.
  [[nodiscard]] virtual int readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset, std::size_t& got) = 0;
  // An advisory lock on the open file or directory; never waits, EWOULDBLOCK
  // when another process holds a conflicting one.
  [[nodiscard]] virtual int lockFile(int fd, bool exclusive) = 0;
  // The names in the directory, "." and ".." left out.
  [[nodiscard]] virtual int listDirectory(int at, std::vector<std::string>& names) = 0;

  // A new file in directory `at` that has no name yet (O_TMPFILE); EOPNOTSUPP
  // (or EISDIR, EINVAL) where the file system cannot make one.
  [[nodiscard]] virtual int createUnnamed(int at, int& fd) = 0;
  // A new file `name` in `at`, open for writing; EEXIST when the name is taken.
  [[nodiscard]] virtual int createNamed(int at, const std::string& name, int& fd) = 0;
  // Gives the unnamed file `fd` the name `name` in `at`.
  [[nodiscard]] virtual int nameUnnamed(int fd, int at, const std::string& name) = 0;
  // A second name `to` for the file `from`, both in `at`.
  [[nodiscard]] virtual int linkFile(int at, const std::string& from, const std::string& to) = 0;
  [[nodiscard]] virtual int renameFile(int at, const std::string& from, const std::string& to) = 0;
  // Swaps the files named `a` and `b` in `at` in one step (RENAME_EXCHANGE);
  // EINVAL where the file system cannot.
  [[nodiscard]] virtual int exchangeFiles(int at, const std::string& a, const std::string& b) = 0;
  [[nodiscard]] virtual int removeFile(int at, const std::string& name) = 0;
  // Bytes free for an unprivileged writer on the file system holding `fd`.
  [[nodiscard]] virtual int freeSpace(int fd, std::uint64_t& bytes) = 0;

  [[nodiscard]] virtual int writeAt(int fd, std::string_view bytes, std::uint64_t offset) = 0;
  // Sets the length; a longer file gets a hole, no allocated blocks.
  [[nodiscard]] virtual int resize(int fd, std::uint64_t size) = 0;
  // Gives the open file the owner, group and permission bits of `like`.
  // Where the owner may not be given (only a privileged process may give a
  // file away), the group is given where allowed and the result is EPERM.
  [[nodiscard]] virtual int copyAttributes(int fd, const FileStatus& like) = 0;
  // Gives the open file the extended attributes (ACLs among them) of the
  // file `name` in `at`; EPERM (or ENOTSUP) when one cannot be given.
  [[nodiscard]] virtual int copyExtendedAttributes(int fd, int at, const std::string& name) = 0;
  // Sets the extended attribute `key` of the open file; ENOTSUP where the
  // file system keeps none (or none that size). A journaling file system
  // keeps it in order with the changes of the file's directory: it is on
  // disk before any later rename there is.
  [[nodiscard]] virtual int setAttribute(int fd, const std::string& key, std::string_view value) = 0;
  // Reads the extended attribute `key` of the open file; ENOENT when the
  // file has none of that name or the file system keeps none.
  [[nodiscard]] virtual int readAttribute(int fd, const std::string& key, std::string& value) = 0;
  // Starts writing the open file's data to the disk without waiting for
  // it, so that several files are written at once; a later syncFile waits.
  // Nothing where the system has no such call.
  [[nodiscard]] virtual int startWriteBack(int fd) = 0;
  [[nodiscard]] virtual int syncFile(int fd) = 0;
  // Opens the directory `at` for reading and syncs it (a directory opened
  // for lookups only cannot be synced through that descriptor).
  [[nodiscard]] virtual int syncDirectory(int at) = 0;
  // Closes a file that was written: the error may be the last word on it.
  [[nodiscard]] virtual int closeFile(int fd) = 0;
  // Closes a descriptor whose closing cannot lose anything (read-only files,
  // directories, files abandoned after a failure).
  virtual void release(int fd) = 0;
};

// The permission bits a newly created file gets under the process's umask.
mode_t defaultFileMode();

}  // namespace quorvex
