/*
 * Resolves a path to a directory held open plus a name in it, then opens and reads the file
 * through that pair. locateFile splits off the last part, openPart walks the directories before
 * it, and both follow symbolic links by hand under the rule of mayFollow. The status found on the
 * way is kept in the FileLocation; the open functions compare the opened file with it and return
 * EAGAIN when another file has taken the name. Errors travel as errno values, with a refusal text
 * beside them when a link was turned down.
 */
#include "files/file_location.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/memory_pages.h"

namespace quorvex {
namespace {

// One count covers the links in directory parts and those at the end of the path, so a cycle such
// as a -> b -> a ends in ELOOP at the forty-first link.
constexpr int kMaxLinks = 40;
// S_IWOTH, which Windows' C library lacks.
constexpr FileMode kOthersMayWrite = 0002;
#if defined(_WIN32)
// Windows takes either slash between the parts of a path, and a path that
// starts with a drive (C:\Games) is absolute.
constexpr const char* kSeparators = "/\\";
bool startsAtRoot(const std::string& path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() >= 2 && path[1] == ':');
}
#else
constexpr const char* kSeparators = "/";
bool startsAtRoot(const std::string& path) { return !path.empty() && path[0] == '/'; }
#endif

// Builds names for messages only; files are opened through directory handles. An absolute `path`
// replaces the base, and a base of "." is dropped, so "." and "saves" give "saves".
std::string joinShown(const std::string& base, const std::string& path) {
  if (startsAtRoot(path)) return path;
  if (base.empty() || base == ".") return path;
  return base + "/" + path;
}

// A link another user planted in a shared sticky directory is not followed:
// it could lead a run to any file the planter chose.
bool mayFollow(const FileStatus& directory, const FileStatus& link) {
  // Outside a shared sticky directory the owner does not matter. Inside one, a link is followed
  // only if this user or the directory's owner owns it.
  if (!isSharedStickyDirectory(directory)) return true;
  const OwnerId self = effectiveUserId();
  return link.owner == self || link.owner == directory.owner;
}

std::string linkRefusalText(const std::string& link, const FileStatus& status, const std::string& directory) {
  return link + " is a symbolic link of another user (uid " + std::to_string(status.owner) +
         ") in the shared sticky directory " + directory +
         "; Quorvex follows a link there only when it belongs to this user or to the directory's owner";
}

#if defined(_WIN32)
// Windows keeps no sticky directories: the system opens the part whole.
int openPart(FileSystem& fs, DirectoryRef& directory, const std::string& part, const std::string& /*shown*/,
             int& /*links*/, std::string& /*refusal*/) {
  FileHandle fd;
  bool readable = false;
  if (const int error = fs.openDirectory(directory->fd(), part, fd, readable)) return error;
  directory = std::make_shared<OpenDirectory>(fs, fd, readable, true);
  return 0;
}
#else
// Opens the directory `part` (relative to `directory`, or absolute) one
// component at a time, so that a link on the way is followed by hand under
// the rule of a final one; `links` counts the links followed, `shown` is
// where `part` starts as messages name it.
int openPart(FileSystem& fs, DirectoryRef& directory, const std::string& part, const std::string& shown, int& links,
             std::string& refusal) {
  std::size_t at = 0;
  // An absolute part, which may also be a link's target, starts again from the root whatever
  // `directory` was; the walk then begins behind the leading slash.
  if (startsAtRoot(part)) {
    FileHandle fd;
    bool readable = false;
    if (const int error = fs.openDirectory(directory->fd(), "/", fd, readable)) return error;
    directory = std::make_shared<OpenDirectory>(fs, fd, readable, true);
    at = 1;
  }
  while (at < part.size()) {
    const std::size_t begin = at;
    std::size_t end = part.find('/', at);
    if (end == std::string::npos) end = part.size();
    at = end + 1;
    const std::string component = part.substr(begin, end - begin);
    if (component.empty() || component == ".") continue;
    FileStatus status;
    // ".." is opened without a look first, so `status` stays blank for it; the identity check
    // after the open has to leave it out for that reason.
    if (component != "..") {
      if (const int error = fs.statAt(directory->fd(), component, status)) return error;
      if (status.type == S_IFLNK) {
        if (++links > kMaxLinks) return ELOOP;
        FileStatus here;
        if (const int error = directory->status(here)) return error;
        // The directory the link lies in, as messages name it.
        std::string prefix = part.substr(0, begin);
        // Drops the trailing slash but keeps a lone "/". For the link b in "a/b/c" the prefix is
        // "a/", which becomes "a".
        if (prefix.size() > 1) prefix.pop_back();
        const std::string before = prefix.empty() ? shown : joinShown(shown, prefix);
        if (!mayFollow(here, status)) {
          refusal = linkRefusalText(joinShown(shown, part.substr(0, end)), status, before.empty() ? "." : before);
          return EACCES;
        }
        std::string target;
        if (const int error = fs.readLink(directory->fd(), component, target)) return error;
        if (target.empty()) return ENOENT;
        // A relative target counts from the directory that holds the link, which `directory` still
        // is here. The call moves `directory` on to the target, and the loop then takes the next
        // component from there; `links` goes along by reference, so nested links share the limit.
        if (const int error = openPart(fs, directory, target, before, links, refusal)) return error;
        continue;
      }
    }
    FileHandle fd;
    bool readable = false;
    if (const int error = fs.openDirectory(directory->fd(), component, fd, readable)) return error;
    auto opened = std::make_shared<OpenDirectory>(fs, fd, readable, true);
    // Replaced by a link between the look and the open: the system followed it.
    FileStatus now;
    if (const int error = fs.statOpen(fd, now)) return error;
    if (component != ".." && !now.sameFileAs(status)) return EAGAIN;
    opened->knowStatus(now);
    directory = std::move(opened);
  }
  return 0;
}
#endif

}  // namespace

int OpenDirectory::status(FileStatus& status) const {
  // Asks the system once and keeps the answer, so later calls return the status as it was at the
  // first one. A failure is not kept, and the next call tries again.
  if (!status_) {
    FileStatus now;
    if (const int error = fs_.statOpen(fd_, now)) return error;
    status_ = now;
  }
  status = *status_;
  return 0;
}

bool isSharedStickyDirectory(const FileStatus& directory) {
  // Both bits are needed: mode 1777 counts, while 1755 does not, since others cannot create files
  // there.
  return (directory.mode & kStickyBit) != 0 && (directory.mode & kOthersMayWrite) != 0;
}

int openGameDirectory(FileSystem& fs, const std::string& path, DirectoryRef& directory) {
  FileHandle fd;
  bool readable = false;
  if (const int error = fs.openDirectory(FileHandle::currentDirectory(), path, fd, readable)) return error;
  directory = std::make_shared<OpenDirectory>(fs, fd, readable, true);
  return 0;
}

// Each round opens the directory part of `rest` and looks at the last name; a link there makes its
// target the new `rest`. The caller's `base` stays as it is, because the walk moves a copy. A
// missing last name is a success with `exists` false, but a missing directory on the way is an
// error.
int locateFile(FileSystem& fs, const DirectoryRef& base, const std::string& shownBase, const std::string& path,
               FileLocation& location) {
  location.refusal.clear();
  DirectoryRef directory = base;
  std::string shown = shownBase;
  std::string rest = path;
  for (int links = 0;; ++links) {
    if (links > kMaxLinks) return ELOOP;
    if (rest.empty()) return ENOENT;
    const std::size_t slash = rest.find_last_of(kSeparators);
    std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
    if (slash != std::string::npos) {
      // "/x" lies in the root; on Windows C:\x in the root of C:.
      const bool root = slash == 0 || (slash == 2 && startsAtRoot(rest) && rest[1] == ':');
      // The root keeps its slash: for "/x" the part would otherwise be empty and name no
      // directory.
      const std::string part = root ? rest.substr(0, slash + 1) : rest.substr(0, slash);
      if (const int error = openPart(fs, directory, part, shown, links, location.refusal)) return error;
      shown = joinShown(shown, part);
    }
    // "dir/", "." and ".." name directories, never a file in one.
    if (name.empty() || name == "." || name == "..") name.assign(1, '.');
    FileStatus status;
    const int error = fs.statAt(directory->fd(), name, status);
    if (error != 0 && error != ENOENT) return error;
    if (error == 0 && status.type == S_IFLNK) {
      FileStatus here;
      if (const int dirError = directory->status(here)) return dirError;
      if (!mayFollow(here, status)) {
        location.refusal = linkRefusalText(joinShown(shown, name), status, shown.empty() ? "." : shown);
        return EACCES;
      }
      // The target is resolved from the link's own directory, where `directory` now stands. If
      // saves/x links to "../y", the next round opens ".." from saves and looks for y there.
      if (const int linkError = fs.readLink(directory->fd(), name, rest)) return linkError;
      continue;
    }
    location.directory = directory;
    if (const int dirError = directory->status(location.directoryStatus)) return dirError;
    location.shownDirectory = shown.empty() ? "." : shown;
    location.name = name;
    location.exists = error == 0;
    location.status = error == 0 ? status : FileStatus{};
    return 0;
  }
}

// REQUIRES: a location that exists, since the opened file is compared with the status recorded
// there. On failure after the open the descriptor is released and `fd` reset, so the caller has
// nothing to release, and `opened` is left untouched.
int openLocated(FileSystem& fs, const FileLocation& location, int flags, FileHandle& fd, FileStatus* opened) {
  if (const int error = fs.openFile(location.directory->fd(), location.name, flags, fd)) return error;
  FileStatus status;
  int error = fs.statOpen(fd, status);
  if (error == 0 && !status.sameFileAs(location.status)) error = EAGAIN;
  if (error == 0) error = fs.clearNonBlocking(fd);
  if (error != 0) {
    fs.release(fd);
    fd = FileHandle{};
  } else if (opened != nullptr) {
    *opened = status;
  }
  return error;
}

// Finds out whether the file can be opened with `flags` and is still the one located. The
// descriptor is released either way, so success promises nothing about a later open.
int tryOpenLocated(FileSystem& fs, const FileLocation& location, int flags) {
  FileHandle fd;
  if (const int error = fs.openFile(location.directory->fd(), location.name, flags, fd)) return error;
  FileStatus status;
  int error = fs.statOpen(fd, status);
  if (error == 0 && !status.sameFileAs(location.status)) error = EAGAIN;
  fs.release(fd);
  return error;
}

int readWhole(FileSystem& fs, FileHandle fd, std::uint64_t size, std::string& contents) {
  contents.clear();
  // Reserving first gives makePagesAhead the final buffer: the assign below fits the capacity and
  // fills that same memory without moving it.
  contents.reserve(static_cast<std::size_t>(size));
  makePagesAhead(contents.data(), static_cast<std::size_t>(size));
  contents.assign(static_cast<std::size_t>(size), '\0');
  std::size_t have = 0;
  while (have < contents.size()) {
    std::size_t got = 0;
    if (const int error = fs.readAt(fd, contents.data() + have, contents.size() - have, have, got)) return error;
    // The file ended before `size`, and without this the loop would never finish. If 60 of 100
    // bytes came, the resize below cuts contents to 60; bytes beyond `size` are not read.
    if (got == 0) break;
    have += got;
  }
  contents.resize(have);
  return 0;
}

int readRegularFile(FileSystem& fs, const DirectoryRef& base, const std::string& path, std::uint64_t limit,
                    std::string& contents, std::string* refusal) {
  FileLocation location;
  if (const int error = locateFile(fs, base, ".", path, location)) {
    if (refusal != nullptr) *refusal = location.refusal;
    return error;
  }
  if (!location.exists) return ENOENT;
  // Type and size are checked before the open, so a FIFO or a device is turned away unopened. A
  // file of exactly `limit` bytes still passes.
  if (location.status.type != S_IFREG) return EINVAL;
  if (location.status.size > limit) return EFBIG;
  FileHandle fd;
  if (const int error = openLocated(fs, location, O_RDONLY, fd)) return error;
  const int error = readWhole(fs, fd, location.status.size, contents);
  fs.release(fd);
  return error;
}

std::optional<std::string> describeProtectedFile(const std::string& label, const FileLocation& location) {
  // No value means no objection. A file that does not exist yet has no owner to respect, and other
  // types are left to describeIrregularFile.
  if (!location.exists || location.status.type != S_IFREG || !isSharedStickyDirectory(location.directoryStatus)) {
    return std::nullopt;
  }
  const OwnerId self = effectiveUserId();
  if (location.status.owner == self || location.status.owner == location.directoryStatus.owner) return std::nullopt;
  return label + " belongs to another user (uid " + std::to_string(location.status.owner) +
         ") in the shared sticky directory " + location.shownDirectory +
         "; Quorvex does not write into or replace another user's file there: give another path";
}

std::string describeFileType(FileMode type) {
  switch (type) {
    case S_IFDIR:
      return "a directory";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFIFO:
      return "a FIFO";
    case S_IFSOCK:
      return "a socket";
    case S_IFLNK:
      return "a symbolic link";
    default:
      return "not a regular file";
  }
}

std::optional<std::string> describeIrregularFile(const std::string& label, const FileLocation& location, bool written) {
  if (!location.exists || location.status.type == S_IFREG) return std::nullopt;
  return label + " is " + describeFileType(location.status.type) + "; Quorvex " + (written ? "writes" : "reads") +
         " only regular files";
}

std::string lockRefusalText(FileSystem& fs, FileHandle fd, const std::string& shownDirectory) {
  LockHolder holder;
  // Without a valid descriptor or a successful query, `holder` is not consulted and the last text
  // goes out without a process. A known holder with no positive process number is likewise
  // described without one.
  const bool known = fd.valid() && fs.lockHolder(fd, holder) == 0;
  if (known && holder.sameProgram) {
    const std::string process = holder.process > 0 ? " (process " + std::to_string(holder.process) + ")" : "";
    return "another Quorvex run" + process + (holder.exclusive ? " is rebuilding" : " is reading") +
           " this directory (" + shownDirectory + "); try again when it has finished";
  }
  std::string process;
  if (known && holder.process > 0) {
    process = " (process " + std::to_string(holder.process) +
              (holder.command.empty() ? std::string() : ", " + holder.command) + ")";
  }
  return "this directory (" + shownDirectory + ") is locked by another process" + process +
         "; try again when it has let go of the lock";
}

}  // namespace quorvex
