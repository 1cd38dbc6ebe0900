/*
 * Replaces a file's content by building the new version under a temporary name in the same
 * directory and renaming it over the target. replaceFileContents picks the route: writeInPlace for
 * the cases a rename cannot serve, otherwise create, write, copy attributes, sync, close, rename
 * and sync the directory, in that order. Each file system call returns 0 or an error number, and
 * the first nonzero one ends the work through failWithError. From creation to rename the temporary
 * file sits in a cleanup slot, which abandonTemporary clears on failure.
 */
#include "platform/file_update.h"

#include <cerrno>

#include "platform/cleanup_registry.h"
#include "platform/run_failure.h"

namespace quorvex {
namespace {

// "a" gives ".", "/a" gives "/" and "/x/a" gives "/x", so the result can always be opened as a
// directory.
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Fails with `error` after closing `fd` and removing `temporary`.
[[noreturn]] void abandonTemporary(FileSystem& fs, int fd, const std::string& temporary, int error,
                                   const std::string& place) {
  // Callers pass -1 once closeFile has run, so that the descriptor is not closed twice.
  if (fd >= 0) fs.closeFile(fd);
  fs.removeFile(temporary);
  clearCleanup(CleanupSlot::kTemporaryFile);
  failWithError(error, place);
}

void writeInPlace(FileSystem& fs, const std::string& target, std::string_view contents, const std::string& place) {
  int fd = -1;
  if (const int error = fs.openForWriting(target, fd)) failWithError(error, place);
  // Resizing also cuts off the old tail when the new content is shorter, as writeAt only
  // overwrites from offset 0.
  int error = fs.resize(fd, contents.size());
  if (error == 0) error = fs.writeAt(fd, contents, 0);
  if (error == 0) error = fs.syncFile(fd);
  // Closed even after a failure; the earlier error is the one reported.
  const int closeError = fs.closeFile(fd);
  if (error == 0) error = closeError;
  if (error != 0) failWithError(error, place);
}

}  // namespace

void replaceFileContents(FileSystem& fs, const std::string& path, std::string_view contents, const std::string& place) {
  FileInfo original;
  const int infoError = fs.fileInfo(path, original);
  const bool exists = infoError == 0;
  // ENOENT alone means a new file is to be made.
  if (!exists && infoError != ENOENT) failWithError(infoError, place);

  std::string target = path;
  if (exists) {
    // Without this, the rename would replace a symbolic link itself and leave the file it points
    // to unchanged.
    if (const int error = fs.resolvePath(path, target)) failWithError(error, place);
  } else {
    original.mode = defaultFileMode();
    original.owner = static_cast<uid_t>(-1);  // -1 leaves owner and group as created
    original.group = static_cast<gid_t>(-1);
    original.links = 1;
  }
  // A rename would move only this name to the new content and leave the other links on the old.
  if (exists && original.links > 1) {
    writeInPlace(fs, target, contents, place);
    return;
  }

  const std::string directory = directoryOf(target);
  std::string temporary;
  int fd = -1;
  int createError = 0;
  {
    // A signal between creating the file and registering it would leave it behind.
    const SignalsHeld held;
    createError = fs.createTemporary(directory, "." + baseNameOf(target) + ".new-", temporary, fd);
    if (createError == 0) registerForCleanup(CleanupSlot::kTemporaryFile, temporary.c_str());
  }
  if (createError != 0) {
    // A new file has no such way out: a directory that refuses the temporary file would refuse the
    // file itself too.
    if (exists && (createError == EACCES || createError == EPERM)) {
      writeInPlace(fs, target, contents, place);
      return;
    }
    failWithError(createError, place);
  }

  if (const int error = fs.writeAt(fd, contents, 0)) abandonTemporary(fs, fd, temporary, error, place);
  if (const int error = fs.copyAttributes(fd, original)) abandonTemporary(fs, fd, temporary, error, place);
  // Must come before the rename, or a power loss could leave the target's name on content that
  // never reached the disk.
  if (const int error = fs.syncFile(fd)) abandonTemporary(fs, fd, temporary, error, place);
  if (const int error = fs.closeFile(fd)) abandonTemporary(fs, -1, temporary, error, place);
  if (const int error = fs.renameFile(temporary, target)) abandonTemporary(fs, -1, temporary, error, place);
  clearCleanup(CleanupSlot::kTemporaryFile);
  // The new content is in place; without this sync a power loss could still
  // bring back the old directory entry.
  if (const int error = fs.syncDirectory(directory)) failWithError(error, place);
}

}  // namespace quorvex
