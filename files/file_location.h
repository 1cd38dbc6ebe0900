#pragma once
// Finding a file by the path the operator gave, relative to the game's open
// directory: symbolic links are followed by hand, one at a time, so that the
// program always holds the directory a file really lies in and its name
// there, and knows whether a file is there at all.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace quorvex {

// An open directory, released when the last location using it goes.
class OpenDirectory {
 public:
  OpenDirectory(FileSystem& fs, FileHandle fd, bool readable, bool owned)
      : fs_(fs), fd_(fd), readable_(readable), owned_(owned) {}
  ~OpenDirectory() {
    if (owned_) fs_.release(fd_);
  }
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;

  FileHandle fd() const { return fd_; }
  // False for a directory that may be searched but not read (mode 0333).
  bool readable() const { return readable_; }
  // The directory's status, asked of the system once: its device and inode
  // cannot change while it is open, and its mode and owner are those of the
  // moment the run first looked.
  [[nodiscard]] int status(FileStatus& status) const;
  void knowStatus(const FileStatus& status) const { status_ = status; }

 private:
  FileSystem& fs_;
  FileHandle fd_;
  bool readable_;
  bool owned_;
  mutable std::optional<FileStatus> status_;
};

using DirectoryRef = std::shared_ptr<OpenDirectory>;

struct FileLocation {
  DirectoryRef directory;  // where the file lies, after every link
  FileStatus directoryStatus;
  std::string shownDirectory;  // the directory as messages name it
  std::string name;            // the file's own name in `directory`
  bool exists = false;
  FileStatus status;  // of the file itself (never of a link) when it exists
  // Why a link on the way was not followed (locateFile gave EACCES), as a
  // sentence naming the link; empty otherwise.
  std::string refusal;
};

// True for a directory anyone may add files to but only a file's or the
// directory's owner may replace them in (/tmp): sticky and world-writable.
bool isSharedStickyDirectory(const FileStatus& directory);

// Opens the game's directory `path` (relative to the current directory).
[[nodiscard]] int openGameDirectory(FileSystem& fs, const std::string& path, DirectoryRef& directory);

// Finds `path` relative to `base`, following symbolic links by hand; a link
// to nothing gives the location its target would have (exists false). ELOOP
// after 40 links; the errors of the directories on the way otherwise. As the
// kernel's protection of sticky directories has it, whatever the system's
// settings: in a shared sticky directory a link is followed only when it
// belongs to this user or to the directory's owner; else EACCES, with
// `location.refusal` saying so.
[[nodiscard]] int locateFile(FileSystem& fs, const DirectoryRef& base, const std::string& shownBase,
                             const std::string& path, FileLocation& location);

// Opens the located file with `flags` (O_RDONLY, O_WRONLY, O_RDWR) and
// checks that it is still the file that was located; EAGAIN if not.
// `opened`, when given, receives the open file's status.
[[nodiscard]] int openLocated(FileSystem& fs, const FileLocation& location, int flags, FileHandle& fd,
                              FileStatus* opened = nullptr);
// Whether the located file opens with `flags` as the file located: the
// error openLocated would give, the file closed again at once.
[[nodiscard]] int tryOpenLocated(FileSystem& fs, const FileLocation& location, int flags);

// Reads the open file whole, sized by its status: at most `size` bytes.
[[nodiscard]] int readWhole(FileSystem& fs, FileHandle fd, std::uint64_t size, std::string& contents);

// Reads the regular file `path` (relative to `base`, links followed) whole.
// ENOENT when it is absent, EINVAL when it is no regular file, EFBIG when it
// is longer than `limit`.
// A link refused on the way gives EACCES and, with `refusal`, its sentence.
[[nodiscard]] int readRegularFile(FileSystem& fs, const DirectoryRef& base, const std::string& path,
                                  std::uint64_t limit, std::string& contents, std::string* refusal = nullptr);

// Why the located file may not be written by this user: an existing
// regular file of another user in a shared sticky directory, which neither
// its owner's nor the directory owner's run may lose ("page.html belongs to
// another user (uid 1001) in the shared sticky directory /tmp; ..."); else
// nothing. As the kernel's protection of such files has it, root included.
std::optional<std::string> describeProtectedFile(const std::string& label, const FileLocation& location);

// "a directory", "a FIFO", ... for a file that is not a regular file.
std::string describeFileType(FileMode type);

// "UNIVERSE.MAP is a character device; Quorvex writes only regular files"
// for a file that exists and is not a regular file, else nothing.
std::optional<std::string> describeIrregularFile(const std::string& label, const FileLocation& location, bool written);

// The refusal of a run whose lock on the open file `fd` (the game's
// directory or obdata.dat; -1 when not known) was refused: another Quorvex
// run only where the system shows the holder runs this program, else
// another process, named by its id where the system tells it.
std::string lockRefusalText(FileSystem& fs, FileHandle fd, const std::string& shownDirectory);

}  // namespace quorvex
