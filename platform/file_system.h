#pragma once
// The file operations a run needs, behind a small interface so that tests can
// make any one of them fail. Every operation returns 0 or an errno value.
// Files are named relative to an open directory (`at`), never by a path the
// program builds itself, so the length of the directory's own path and a
// renamed parent do not matter.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// The fields of a file's status, as wide as the widest system gives them:
// a Windows file index is 64 bits, as a Linux inode number is.
using DeviceId = std::uint64_t;  // a file system (Windows: its volume serial number)
using FileId = std::uint64_t;    // a file within it (Windows: its file index)
using FileMode = std::uint32_t;  // the S_IFMT bits, or permission bits
using OwnerId = std::uint32_t;   // a user or group
using LinkCount = std::uint64_t;

// The extended attributes Quorvex keeps of its own (its commit record)
// begin so; a copy of a file's attributes leaves them out.
inline constexpr const char* kOwnAttributePrefix = "user.quorvex.";

// The mode bit of a directory in which only a file's or the directory's
// owner may replace a file (/tmp).
inline constexpr FileMode kStickyBit = 01000;

// The types FileStatus::type takes are the POSIX S_IFMT values; the C
// library of Windows lacks two, which its file system layer gives for a
// reparse point (S_IFLNK) and never (S_IFSOCK).
#if !defined(S_IFLNK)
#define S_IFLNK 0120000
#endif
#if !defined(S_IFSOCK)
#define S_IFSOCK 0140000
#endif

// Windows' C library also lacks ESTALE, which the commit gives for a file
// that is no longer the one it wrote: a number none of its errors has.
#if !defined(ESTALE)
#define ESTALE 1116
#endif

// An open file or directory, as the system layer gives it out: a POSIX
// descriptor, or on Windows the layer's own record of the open handle (its
// path, its lock), which outlives a handle reopened under it. Wide enough
// for either; callers only pass it on and ask whether it is open.
struct FileHandle {
  std::intptr_t native = kNone;

  static constexpr std::intptr_t kNone = -1;
  // The process's current directory as an `at` (AT_FDCWD where it exists).
  static constexpr std::intptr_t kCurrentDirectory = -100;

  static constexpr FileHandle currentDirectory() { return FileHandle{kCurrentDirectory}; }
  constexpr bool valid() const { return native != kNone; }
  friend constexpr bool operator==(FileHandle, FileHandle) = default;
};
#if defined(AT_FDCWD)
static_assert(FileHandle::kCurrentDirectory == AT_FDCWD);
#endif

// Who holds a lock that conflicts with one asked for, as far as the system
// tells: `process` 0 when it does not; `sameProgram` only when the holder
// is proven to run this program (the same executable file).
struct LockHolder {
  long process = 0;
  bool exclusive = true;
  bool sameProgram = false;
  std::string command;  // the holder's command name, where known
};

struct FileStatus {
  DeviceId device = 0;
  FileId inode = 0;
  FileMode type = 0;  // the S_IFMT bits
  FileMode mode = 0;  // permission bits only
  OwnerId owner = 0;
  OwnerId group = 0;
  LinkCount links = 1;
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
  [[nodiscard]] virtual int openDirectory(FileHandle at, const std::string& path, FileHandle& fd, bool& readable) = 0;
  // Opens the file `name` in `at` with `flags` (O_RDONLY, O_WRONLY or O_RDWR)
  // without following a final symbolic link and without blocking on a FIFO
  // or a device; clearNonBlocking undoes the latter once the file is known.
  [[nodiscard]] virtual int openFile(FileHandle at, const std::string& name, int flags, FileHandle& fd) = 0;
  [[nodiscard]] virtual int clearNonBlocking(FileHandle fd) = 0;
  // The status of `name` in `at` itself: a symbolic link is not followed.
  [[nodiscard]] virtual int statAt(FileHandle at, const std::string& name, FileStatus& status) = 0;
  [[nodiscard]] virtual int statOpen(FileHandle fd, FileStatus& status) = 0;
  [[nodiscard]] virtual int readLink(FileHandle at, const std::string& name, std::string& target) = 0;
  // Reads up to `size` bytes at `offset`; `got` is 0 at the end of the file.
  [[nodiscard]] virtual int readAt(FileHandle fd, char* buffer, std::size_t size, std::uint64_t offset,
                                   std::size_t& got) = 0;
  // An advisory lock on the open file or directory; never waits, EWOULDBLOCK
  // when another process holds a conflicting one.
  [[nodiscard]] virtual int lockFile(FileHandle fd, bool exclusive) = 0;
  // The names in the directory, "." and ".." left out.
  [[nodiscard]] virtual int listDirectory(FileHandle at, std::vector<std::string>& names) = 0;

  // A new file in directory `at` that has no name yet (O_TMPFILE); EOPNOTSUPP
  // (or EISDIR, EINVAL) where the file system cannot make one.
  [[nodiscard]] virtual int createUnnamed(FileHandle at, FileHandle& fd) = 0;
  // A new file `name` in `at`, open for writing; EEXIST when the name is taken.
  [[nodiscard]] virtual int createNamed(FileHandle at, const std::string& name, FileHandle& fd) = 0;
  // Gives the unnamed file `fd` the name `name` in `at`.
  [[nodiscard]] virtual int nameUnnamed(FileHandle fd, FileHandle at, const std::string& name) = 0;
  // A second name `to` for the file `from`, both in `at`.
  [[nodiscard]] virtual int linkFile(FileHandle at, const std::string& from, const std::string& to) = 0;
  [[nodiscard]] virtual int renameFile(FileHandle at, const std::string& from, const std::string& to) = 0;
  // Swaps the files named `a` and `b` in `at` in one step (RENAME_EXCHANGE);
  // EINVAL where the file system cannot.
  [[nodiscard]] virtual int exchangeFiles(FileHandle at, const std::string& a, const std::string& b) = 0;
  [[nodiscard]] virtual int removeFile(FileHandle at, const std::string& name) = 0;
  // Bytes free for an unprivileged writer on the file system holding `fd`.
  [[nodiscard]] virtual int freeSpace(FileHandle fd, std::uint64_t& bytes) = 0;

  [[nodiscard]] virtual int writeAt(FileHandle fd, std::string_view bytes, std::uint64_t offset) = 0;
  // Sets the length; a longer file gets a hole, no allocated blocks.
  [[nodiscard]] virtual int resize(FileHandle fd, std::uint64_t size) = 0;
  // Gives the open file the owner, group and permission bits of `like`.
  // Where the owner may not be given (only a privileged process may give a
  // file away), the group is given where allowed and the result is EPERM.
  [[nodiscard]] virtual int copyAttributes(FileHandle fd, const FileStatus& like) = 0;
  // Gives the open file the extended attributes of the file `name` in `at`
  // and nothing else (Quorvex's own, kOwnAttributePrefix, stay behind): its
  // access ACL, or none where the old file had none
  // (an ACL the new file inherited from its directory is removed, the mode
  // left as set), and the inode flags a user may set (no dump, no atime
  // updates, ...). EPERM (or ENOTSUP) when one cannot be given. `old`, where
  // valid, is that file open for reading, which spares opening it again.
  [[nodiscard]] virtual int copyExtendedAttributes(FileHandle fd, FileHandle at, const std::string& name,
                                                   FileHandle old) = 0;
  // Sets the extended attribute `key` of the open file; ENOTSUP where the
  // file system keeps none (or none that size). It reaches the disk with
  // the file's inode: see keepsChangesInOrder for when no sync is needed.
  [[nodiscard]] virtual int setAttribute(FileHandle fd, const std::string& key, std::string_view value) = 0;
  // Reads the extended attribute `key` of the open file; ENOENT when the
  // file has none of that name or the file system keeps none.
  [[nodiscard]] virtual int readAttribute(FileHandle fd, const std::string& key, std::string& value) = 0;
  // Removes the extended attribute `key` of the open file; 0 when it had
  // none. Like setAttribute, it reaches the disk with the file's inode.
  [[nodiscard]] virtual int removeAttribute(FileHandle fd, const std::string& key) = 0;
  // Starts writing the open file's data to the disk without waiting for
  // it, so that several files are written at once; a later syncFile waits.
  // Nothing where the system has no such call.
  [[nodiscard]] virtual int startWriteBack(FileHandle fd) = 0;
  [[nodiscard]] virtual int syncFile(FileHandle fd) = 0;
  // Syncs the directory `at`: through its handle, or where that was opened
  // for lookups only (which cannot be synced), through one opened for reading.
  [[nodiscard]] virtual int syncDirectory(FileHandle at) = 0;
  // True where the file system holding the directory `at` is known to put
  // every change of metadata (names, link counts, attributes) on the disk
  // in the order the changes were made, across all its directories, and a
  // sync of one file or directory to put all earlier changes there too.
  // Unknown means false: the commit then makes each order by a sync.
  virtual bool keepsChangesInOrder(FileHandle /*at*/) { return false; }
  // False where the files of the directory `at` are known to keep no
  // extended attributes (a system without them); true means "may": only
  // setAttribute tells for sure.
  virtual bool mayKeepAttributes(FileHandle /*at*/) { return true; }
  // Closes a file that was written: the error may be the last word on it.
  // The handle is closed whatever the result, and must not be released.
  [[nodiscard]] virtual int closeFile(FileHandle fd) = 0;
  // Closes a handle whose closing cannot lose anything (read-only files,
  // directories, files abandoned after a failure).
  virtual void release(FileHandle fd) = 0;
  // The holder of a lock on the open file `fd` that conflicts with the one
  // lockFile just refused; ENOTSUP where the system cannot tell.
  [[nodiscard]] virtual int lockHolder(FileHandle /*fd*/, LockHolder& /*holder*/) { return ENOTSUP; }
  // The absolute path of the open directory `fd` as the system knows it;
  // ENOTSUP where it cannot tell.
  [[nodiscard]] virtual int directoryPath(FileHandle /*fd*/, std::string& /*path*/) { return ENOTSUP; }
};

// The permission bits a newly created file gets under the process's umask.
FileMode defaultFileMode();

// The user the process acts as (0: root, who may give a file to anyone).
// Where files have no such owner (Windows), every file's owner is this one.
OwnerId effectiveUserId();

// "nobody (65534)" for the user `id`; "user 1234" when it has no name.
std::string describeUser(OwnerId id);

// Whether users other than the file's owner may write it (POSIX: the group
// or others have write permission). Windows keeps that in the file's ACL,
// which a new file takes from its directory: false there.
bool othersMayWrite(const FileStatus& status);

}  // namespace quorvex
