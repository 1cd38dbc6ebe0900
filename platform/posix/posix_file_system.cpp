#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "errors/shown_text.h"

namespace quorvex {
namespace {

// A failure must never come back as 0, which callers read as success; EIO stands in when errno is
// unset.
int lastError() { return errno != 0 ? errno : EIO; }

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The inode flags (chattr) that the file's owner may set, and so a new copy
// must carry: s, u, c, S, d, A, t, m, C and P. Immutable, append-only and
// journalled data need a privilege; the rest (extents, inline data, ...)
// are the file system's own.
constexpr int kOwnersFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL |
                             FS_NOTAIL_FL | FS_NOCOMP_FL | FS_NOCOW_FL | FS_PROJINHERIT_FL;

// The inode flags of the open file; 0 where the file system keeps none.
int flagsOf(int fd, int& flags) {
  flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) return 0;
  return errno == ENOTTY || errno == ENOTSUP || errno == EINVAL || errno == ENOSYS ? 0 : lastError();
}

// Gives `fd` the owner's flags of the open file `old`; EPERM where the
// file system or the user refuses one.
int copyFlags(int fd, int old) {
  int oldFlags = 0;
  int newFlags = 0;
  int error = flagsOf(old, oldFlags);
  if (error == 0) error = flagsOf(fd, newFlags);
  if (error != 0) return error;
  // Those the new file inherited from its directory go as well.
  const int wanted = (newFlags & ~kOwnersFlags) | (oldFlags & kOwnersFlags);
  if (wanted == newFlags) return 0;
  if (::ioctl(fd, FS_IOC_SETFLAGS, &wanted) == 0) return 0;
  return errno == EPERM || errno == EACCES || errno == ENOTSUP || errno == EINVAL || errno == ENOTTY ? EPERM
                                                                                                     : lastError();
}

// Gives `fd` the extended attributes of the open file `old`, and no access
// ACL where `old` has none.
int copyAttributesOf(int fd, int old) {
  ssize_t size = ::flistxattr(old, nullptr, 0);
  if (size < 0 && errno != ENOTSUP) return lastError();
  std::vector<char> names(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
  if (size > 0) size = ::flistxattr(old, names.data(), names.size());
  if (size < 0 && errno != ENOTSUP) return lastError();
  bool hadAcl = false;
  std::vector<char> value;
  for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size);) {
    const char* attribute = names.data() + at;
    at += std::strlen(attribute) + 1;
    hadAcl = hadAcl || std::strcmp(attribute, kAccessAcl) == 0;
    // A commit record the old file carried is not the new file's.
    if (std::strncmp(attribute, kOwnAttributePrefix, std::strlen(kOwnAttributePrefix)) == 0) continue;
    const ssize_t length = ::fgetxattr(old, attribute, nullptr, 0);
    if (length < 0) return lastError();
    value.resize(static_cast<std::size_t>(length));
    const ssize_t got = ::fgetxattr(old, attribute, value.data(), value.size());
    if (got < 0) return lastError();
    if (::fsetxattr(fd, attribute, value.data(), static_cast<std::size_t>(got), 0) != 0) {
      return errno == ENOTSUP || errno == EPERM || errno == EACCES ? EPERM : lastError();
    }
  }
  // A default ACL of the directory gave the new file entries the old one
  // did not have: they go, and the mode is the old file's again. Looked for
  // first: a removal of nothing still costs a journal handle.
  if (hadAcl || ::fgetxattr(fd, kAccessAcl, nullptr, 0) < 0) return 0;
  if (::fremovexattr(fd, kAccessAcl) != 0) {
    return errno == ENODATA || errno == ENOTSUP ? 0 : errno == EPERM || errno == EACCES ? EPERM : lastError();
  }
  struct stat was {};
  struct stat now {};
  if (::fstat(old, &was) != 0 || ::fstat(fd, &now) != 0) return lastError();
  if ((now.st_mode & 07777) == (was.st_mode & 07777)) return 0;
  return ::fchmod(fd, was.st_mode & 07777) == 0 ? 0 : lastError();
}

// The name of the block device `device` in /sys ("vda", "loop0", "dm-1").
bool blockDeviceName(dev_t device, std::string& name) {
  char link[64];
  std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", ::major(device), ::minor(device));
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const char* slash = std::strrchr(target, '/');
  name = slash != nullptr ? slash + 1 : target;
  return !name.empty();
}

// True where the ext2/3/4 file system on `device` has its journal: the
// kernel shows it in /proc/fs/jbd2 under the device's name and the
// journal's inode (8). Without one (ext2, ext4 made with ^has_journal), or
// with an external journal, nothing is known.
bool hasInternalJournal(dev_t device) {
  std::string name;
  if (!blockDeviceName(device, name)) return false;
  const std::string journal = "/proc/fs/jbd2/" + name + "-8";
  struct stat st {};
  return ::stat(journal.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The words of `line`, split at spaces.
std::vector<std::string> wordsOf(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
    const std::size_t end = line.find(' ', at);
    words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  return words;
}

// `value` in lower-case hexadecimal, at least two digits (as the lock table writes a device).
std::string hexadecimal(unsigned value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  if (text.size() < 2) text.insert(text.begin(), '0');
  return text;
}

// Reads a file of the kernel's (its size shows as 0) whole, up to 1 MiB.
int readSmallFile(const std::string& path, std::string& contents) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lastError();
  contents.clear();
  char buffer[4096];
  int error = 0;
  while (contents.size() < (std::size_t{1} << 20)) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = lastError();
    if (n <= 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return error;
}

// The descriptor a handle holds, and the handle of a descriptor (-1, the
// failure of the call that gave it, is no handle).
int sys(FileHandle handle) { return static_cast<int>(handle.native); }
FileHandle handleOf(int fd) { return fd >= 0 ? FileHandle{fd} : FileHandle{}; }

void fillStatus(const struct stat& st, FileStatus& status) {
  status.device = st.st_dev;
  status.inode = st.st_ino;
  // The kernel packs both into one field: 0100644 splits into type 0100000 and mode 0644. The mask
  // 07777 keeps the set-ID and sticky bits.
  status.type = st.st_mode & S_IFMT;
  status.mode = st.st_mode & 07777;
  status.owner = st.st_uid;
  status.group = st.st_gid;
  status.links = st.st_nlink;
  status.size = static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

int PosixFileSystem::openDirectory(FileHandle at, const std::string& path, FileHandle& fd, bool& readable) {
  fd = handleOf(::openat(sys(at), path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  readable = fd.valid();
  if (fd.valid()) return 0;
  if (errno != EACCES) return lastError();
  // A directory without read permission can still be searched.
  fd = handleOf(::openat(sys(at), path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() ? 0 : lastError();
}

int PosixFileSystem::openFile(FileHandle at, const std::string& name, int flags, FileHandle& fd) {
  fd = handleOf(::openat(sys(at), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  return fd.valid() ? 0 : lastError();
}

int PosixFileSystem::clearNonBlocking(FileHandle fd) {
  const int flags = ::fcntl(sys(fd), F_GETFL);
  if (flags < 0) return lastError();
  return ::fcntl(sys(fd), F_SETFL, flags & ~O_NONBLOCK) == 0 ? 0 : lastError();
}

int PosixFileSystem::statAt(FileHandle at, const std::string& name, FileStatus& status) {
  struct stat st {};
  if (::fstatat(sys(at), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
  fillStatus(st, status);
  return 0;
}

int PosixFileSystem::statOpen(FileHandle fd, FileStatus& status) {
  struct stat st {};
  if (::fstat(sys(fd), &st) != 0) return lastError();
  fillStatus(st, status);
  return 0;
}

int PosixFileSystem::readLink(FileHandle at, const std::string& name, std::string& target) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlinkat(sys(at), name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return lastError();
    if (static_cast<std::size_t>(n) < buffer.size()) {
      target.assign(buffer.data(), static_cast<std::size_t>(n));
      return 0;
    }
    if (buffer.size() >= 65536) return ENAMETOOLONG;
    buffer.resize(buffer.size() * 4);
  }
}

int PosixFileSystem::readAt(FileHandle fd, char* buffer, std::size_t size, std::uint64_t offset, std::size_t& got) {
  for (;;) {
    const ssize_t n = ::pread(sys(fd), buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return lastError();
    got = static_cast<std::size_t>(n);
    return 0;
  }
}

int PosixFileSystem::lockFile(FileHandle fd, bool exclusive) {
  while (::flock(sys(fd), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno != EINTR) return errno == EAGAIN ? EWOULDBLOCK : lastError();
  }
  return 0;
}

int PosixFileSystem::listDirectory(FileHandle at, std::vector<std::string>& names) {
#if defined(__linux__)
  // A directory opened for reading is read through its own descriptor,
  // from the start: its offset serves nothing else, as every other call
  // names a file relative to it. One opened for lookups only (O_PATH)
  // refuses the seek, and is opened again.
  if (::lseek(sys(at), 0, SEEK_SET) == 0) {
    names.clear();
    alignas(dirent64) char buffer[32768];
    for (;;) {
      const ssize_t got = ::getdents64(sys(at), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return lastError();
      if (got == 0) return 0;
      for (ssize_t offset = 0; offset < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        offset += entry->d_reclen;
      }
    }
  }
#endif
  const int fd = ::openat(sys(at), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastError();
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = lastError();
    ::close(fd);
    return error;
  }
  names.clear();
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  return error;
}

int PosixFileSystem::createUnnamed(FileHandle at, FileHandle& fd) {
  fd = handleOf(::openat(sys(at), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  return fd.valid() ? 0 : lastError();
}

int PosixFileSystem::createNamed(FileHandle at, const std::string& name, FileHandle& fd) {
  fd = handleOf(::openat(sys(at), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  return fd.valid() ? 0 : lastError();
}

int PosixFileSystem::nameUnnamed(FileHandle fd, FileHandle at, const std::string& name) {
  if (::linkat(sys(fd), "", sys(at), name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return lastError();
  // AT_EMPTY_PATH needs a privilege; the descriptor's entry in /proc does not.
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", sys(fd));
  return ::linkat(AT_FDCWD, self, sys(at), name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : lastError();
}

int PosixFileSystem::linkFile(FileHandle at, const std::string& from, const std::string& to) {
  return ::linkat(sys(at), from.c_str(), sys(at), to.c_str(), 0) == 0 ? 0 : lastError();
}

int PosixFileSystem::renameFile(FileHandle at, const std::string& from, const std::string& to) {
  return ::renameat(sys(at), from.c_str(), sys(at), to.c_str()) == 0 ? 0 : lastError();
}

int PosixFileSystem::exchangeFiles(FileHandle at, const std::string& a, const std::string& b) {
  return ::renameat2(sys(at), a.c_str(), sys(at), b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : lastError();
}

int PosixFileSystem::removeFile(FileHandle at, const std::string& name) {
  return ::unlinkat(sys(at), name.c_str(), 0) == 0 ? 0 : lastError();
}

int PosixFileSystem::freeSpace(FileHandle fd, std::uint64_t& bytes) {
  struct statvfs st {};
  if (::fstatvfs(sys(fd), &st) != 0) return lastError();
  bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  return 0;
}

int PosixFileSystem::writeAt(FileHandle fd, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(sys(fd), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return 0;
}

int PosixFileSystem::resize(FileHandle fd, std::uint64_t size) {
  return ::ftruncate(sys(fd), static_cast<off_t>(size)) == 0 ? 0 : lastError();
}

int PosixFileSystem::copyAttributes(FileHandle fd, const FileStatus& like) {
  // Only what differs is changed: each change rewrites the inode.
  struct stat now {};
  if (::fstat(sys(fd), &now) != 0) return lastError();
  const bool sameOwner = like.owner == static_cast<uid_t>(-1) || like.owner == now.st_uid;
  const bool sameGroup = like.group == static_cast<gid_t>(-1) || like.group == now.st_gid;
  if (!sameOwner || !sameGroup) {
    if (::fchown(sys(fd), like.owner, like.group) != 0) {
      if (errno != EPERM) return lastError();
      // The owner may not be given away; a member of the group may give it,
      // and the caller decides whether a file of another owner will do.
      if (!sameGroup && ::fchown(sys(fd), static_cast<uid_t>(-1), like.group) != 0 && errno != EPERM)
        return lastError();
      if (::fchmod(sys(fd), like.mode) != 0) return lastError();
      return EPERM;
    }
  }
  // A change of owner clears the set-ID bits, so the mode comes after it.
  if ((now.st_mode & 07777) == (like.mode & 07777) && sameOwner && sameGroup) return 0;
  return ::fchmod(sys(fd), like.mode) == 0 ? 0 : lastError();
}

int PosixFileSystem::copyExtendedAttributes(FileHandle file, FileHandle at, const std::string& name, FileHandle held) {
  const int fd = sys(file);
  if (held.valid()) {
    const int error = copyFlags(fd, sys(held));
    return error == 0 ? copyAttributesOf(fd, sys(held)) : error;
  }
  // Opened for the flags' ioctl; a file that may be written but not read
  // is opened for writing, which changes nothing.
  int old = ::openat(sys(at), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (old < 0 && errno == EACCES)
    old = ::openat(sys(at), name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (old < 0) return errno == EACCES ? EPERM : errno == ENOENT ? 0 : lastError();
  int error = copyFlags(fd, old);
  if (error == 0) error = copyAttributesOf(fd, old);
  ::close(old);
  return error;
}

int PosixFileSystem::setAttribute(FileHandle fd, const std::string& key, std::string_view value) {
  if (::fsetxattr(sys(fd), key.c_str(), value.data(), value.size(), 0) == 0) return 0;
  // Too big for the file system's room for attributes counts as none kept.
  return errno == ENOTSUP || errno == E2BIG || errno == ERANGE || errno == ENOSPC ? ENOTSUP : lastError();
}

int PosixFileSystem::readAttribute(FileHandle fd, const std::string& key, std::string& value) {
  for (;;) {
    const ssize_t length = ::fgetxattr(sys(fd), key.c_str(), nullptr, 0);
    if (length < 0) return errno == ENODATA || errno == ENOTSUP ? ENOENT : lastError();
    value.resize(static_cast<std::size_t>(length));
    const ssize_t got = ::fgetxattr(sys(fd), key.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno == ENODATA || errno == ENOTSUP ? ENOENT : lastError();
    // It grew between the two calls: ask again.
  }
}

int PosixFileSystem::removeAttribute(FileHandle fd, const std::string& key) {
  if (::fremovexattr(sys(fd), key.c_str()) == 0) return 0;
  return errno == ENODATA || errno == ENOTSUP ? 0 : lastError();
}

int PosixFileSystem::startWriteBack(FileHandle fd) {
  return ::sync_file_range(sys(fd), 0, 0, SYNC_FILE_RANGE_WRITE) == 0 ? 0 : lastError();
}

int PosixFileSystem::syncFile(FileHandle fd) { return ::fsync(sys(fd)) == 0 ? 0 : lastError(); }

int PosixFileSystem::syncDirectory(FileHandle at) {
  // A directory opened for reading is synced through its own descriptor;
  // one opened for lookups only (O_PATH) refuses, and is opened again.
  if (::fsync(sys(at)) == 0) return 0;
  if (errno != EBADF) return lastError();
  const int fd = ::openat(sys(at), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastError();
  const int result = ::fsync(fd) == 0 ? 0 : lastError();
  ::close(fd);
  return result;
}

// The one rule for syncs that may be left out. A file system is known to
// keep its changes of metadata in order, and to put all earlier ones on the
// disk with any sync, when it writes them through one log: XFS; ext3 and
// ext4 with their journal (the same type to statfs as ext2 and an ext4
// without one, so the journal must be seen). tmpfs keeps nothing over a
// power cut, so every order holds. Anything else (btrfs, whose log of a
// synced file may outrun earlier changes, NFS, FUSE, ...) is unknown.
bool PosixFileSystem::keepsChangesInOrder(FileHandle at) {
  struct statfs fs {};
  struct stat directory {};
  if (::fstatfs(sys(at), &fs) != 0 || ::fstat(sys(at), &directory) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    case EXT4_SUPER_MAGIC:
      return hasInternalJournal(directory.st_dev);
    default:
      return false;
  }
}

int PosixFileSystem::closeFile(FileHandle fd) { return ::close(sys(fd)) == 0 ? 0 : lastError(); }

void PosixFileSystem::release(FileHandle fd) {
  if (fd.valid()) ::close(sys(fd));
}

mode_t defaultFileMode() {
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
  // 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

int PosixFileSystem::directoryPath(FileHandle fd, std::string& path) {
  // The kernel's name for the descriptor: links and ".." already resolved.
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", sys(fd));
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlink(self, buffer.data(), buffer.size());
  if (n < 0) return lastError();
  if (static_cast<std::size_t>(n) >= buffer.size()) return ENAMETOOLONG;
  path.assign(buffer.data(), static_cast<std::size_t>(n));
  // A removed directory, or one outside the process's root, has no path.
  if (path.empty() || path[0] != '/' || path.find(" (deleted)") != std::string::npos) return ENOENT;
  return 0;
}

int PosixFileSystem::lockHolder(FileHandle fd, LockHolder& holder) {
  holder = LockHolder{};
  struct stat locked {};
  if (::fstat(sys(fd), &locked) != 0) return lastError();
  // The kernel's lock table lists each lock with its holder's process, the
  // file's device (major:minor, in hexadecimal) and inode; "->" marks a
  // process waiting for one.
  std::string table;
  if (const int error = readSmallFile("/proc/locks", table)) return error;
  std::size_t at = 0;
  bool found = false;
  while (at < table.size()) {
    std::size_t end = table.find('\n', at);
    if (end == std::string::npos) end = table.size();
    const std::string line = table.substr(at, end - at);
    at = end + 1;
    // "N: KIND ADVISORY MODE PROCESS MAJOR:MINOR:INODE START END"; a waiter
    // has "->" before KIND.
    const std::vector<std::string> words = wordsOf(line);
    if (words.size() < 6 || words[1] == "->" || words[1] != "FLOCK") continue;
    const std::string& mode = words[3];
    const std::string expected = hexadecimal(major(locked.st_dev)) + ":" + hexadecimal(minor(locked.st_dev)) + ":" +
                                 std::to_string(locked.st_ino);
    if (words[5] != expected) continue;
    long process = 0;
    for (const char c : words[4]) process = c >= '0' && c <= '9' ? process * 10 + (c - '0') : -1;
    if (process == ::getpid()) continue;
    const bool exclusive = mode == "WRITE";
    if (found && !exclusive) continue;  // a writer tells more than a reader
    found = true;
    holder.process = process > 0 ? process : 0;
    holder.exclusive = exclusive;
  }
  if (!found) return ENOENT;
  if (holder.process == 0) return 0;
  const std::string proc = "/proc/" + std::to_string(holder.process);
  struct stat theirs {};
  struct stat mine {};
  holder.sameProgram = ::stat((proc + "/exe").c_str(), &theirs) == 0 && ::stat("/proc/self/exe", &mine) == 0 &&
                       theirs.st_dev == mine.st_dev && theirs.st_ino == mine.st_ino;
  std::string command;
  if (readSmallFile(proc + "/comm", command) == 0) {
    while (!command.empty() && command.back() == '\n') command.pop_back();
    holder.command = shownText(command);
  }
  return 0;
}

// The program never changes its user: asked once.
OwnerId effectiveUserId() {
  static const OwnerId id = ::geteuid();
  return id;
}

std::string describeUser(OwnerId id) {
  // From the password file itself: the static build has no name service
  // to ask, and a user it does not list is still named by number.
  std::string users;
  if (readSmallFile("/etc/passwd", users) == 0) {
    const std::string number = std::to_string(id);
    std::size_t at = 0;
    while (at < users.size()) {
      std::size_t end = users.find('\n', at);
      if (end == std::string::npos) end = users.size();
      const std::string line = users.substr(at, end - at);
      at = end + 1;
      const std::size_t name = line.find(':');
      const std::size_t password = name == std::string::npos ? name : line.find(':', name + 1);
      const std::size_t user = password == std::string::npos ? password : line.find(':', password + 1);
      if (user != std::string::npos && line.compare(password + 1, user - password - 1, number) == 0 && name > 0) {
        return shownText(line.substr(0, name)) + " (" + number + ")";
      }
    }
  }
  return "user " + std::to_string(id);
}

bool othersMayWrite(const FileStatus& status) { return (status.mode & (S_IWGRP | S_IWOTH)) != 0; }

}  // namespace quorvex
