#include "platform/file_commit.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/cleanup_registry.h"
#include "platform/run_failure.h"
#include "platform/signal_handlers.h"
#include "platform/written_so_far.h"

namespace quorvex {
namespace {

constexpr std::size_t kBlock = 4096;
constexpr std::size_t kStemMax = 200;  // keeps ".NAME.new-XXXXXX" within NAME_MAX
constexpr std::size_t kSuffixLength = 6;
constexpr int kNameAttempts = 100;
constexpr const char* kNewTag = ".new-";
constexpr const char* kOldTag = ".old-";
// The most of an in-place file's old content held in memory to put back.
constexpr std::uint64_t kInPlaceLimit = std::uint64_t{64} << 20;

std::string stemOf(const std::string& name, const char* tag) { return "." + name.substr(0, kStemMax) + tag; }

std::string freshName(const std::string& name, const char* tag) {
  static std::uint64_t state = 0;
  if (state == 0) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    state = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^
            static_cast<std::uint64_t>(now.tv_sec);
  }
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string result = stemOf(name, tag);
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    result += kAlphabet[state % (sizeof kAlphabet - 1)];
  }
  return result;
}

bool isOwnTemporary(const std::string& entry, const std::string& name) {
  for (const char* tag : {kNewTag, kOldTag}) {
    const std::string stem = stemOf(name, tag);
    if (entry.size() != stem.size() + kSuffixLength || entry.compare(0, stem.size(), stem) != 0) continue;
    if (std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(stem.size()), entry.end(), [](char c) {
          return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        })) {
      return true;
    }
  }
  return false;
}

// Writes `bytes` at `offset` in runs of blocks that differ from `before`
// (taken as zeros where it is shorter), so that an all-zero block of a new
// file stays a hole and a block that did not change is not written again.
// `writtenTo`, when given, receives the end of the last run written.
int writeChangedBlocks(FileSystem& fs, int fd, std::string_view bytes, std::string_view before,
                       std::size_t* writtenTo = nullptr) {
  const auto blockDiffers = [&](std::size_t start) {
    const std::size_t end = std::min(bytes.size(), start + kBlock);
    for (std::size_t i = start; i < end; ++i) {
      const char old = i < before.size() ? before[i] : '\0';
      if (bytes[i] != old) return true;
    }
    return false;
  };
  std::size_t start = 0;
  while (start < bytes.size()) {
    if (!blockDiffers(start)) {
      start += kBlock;
      continue;
    }
    std::size_t end = start + kBlock;
    while (end < bytes.size() && blockDiffers(end)) end += kBlock;
    end = std::min(end, bytes.size());
    if (const int error = fs.writeAt(fd, bytes.substr(start, end - start), start)) return error;
    if (writtenTo != nullptr) *writtenTo = end;
    start = end;
  }
  return 0;
}

enum class Mode { kReplace, kInPlace, kRemove };

struct Staged {
  OutputFile* output = nullptr;
  Mode mode = Mode::kReplace;
  int fd = -1;            // the temporary while unnamed, or the in-place file
  bool unnamed = false;   // created with O_TMPFILE and not named yet
  std::string temporary;  // the temporary's name, once it has one
  int cleanupSlot = -1;
  std::string backup;     // the old file's second name, once made
  bool exchange = false;  // no second link could be made: swap the files instead
  bool renamed = false;
  std::string oldBytes;  // in place: the content to put back
  bool inPlaceTouched = false;

  int dir() const { return output->target.directory->fd(); }
  const std::string& name() const { return output->target.name; }
  std::string place() const { return (mode == Mode::kRemove ? "deleting " : "writing ") + output->label; }
};

[[noreturn]] void fail(int error, const Staged& staged) { failWithError(error, staged.place()); }

// The content an in-place file must get back after a failure.
const std::string& oldContentOf(const Staged& s) {
  return s.output->oldContents != nullptr ? *s.output->oldContents : s.oldBytes;
}

// Puts the old bytes and the old length back into an in-place file.
int restoreInPlace(FileSystem& fs, const Staged& s) {
  const std::string& old = oldContentOf(s);
  int error = writeChangedBlocks(fs, s.fd, old, s.output->contents);
  if (error == 0) error = fs.resize(s.fd, old.size());
  if (error == 0) error = fs.syncFile(s.fd);
  return error;
}

class Commit {
 public:
  Commit(FileSystem& fs, std::vector<OutputFile>& outputs) : fs_(fs) {
    for (OutputFile& output : outputs) {
      Staged s;
      s.output = &output;
      s.mode = output.remove ? Mode::kRemove : Mode::kReplace;
      staged_.push_back(std::move(s));
    }
  }
  ~Commit() { abandon(); }
  Commit(const Commit&) = delete;
  Commit& operator=(const Commit&) = delete;

  // Removes every temporary and second name left; closes what is open.
  void abandon() {
    for (Staged& s : staged_) {
      if (s.fd >= 0) fs_.release(s.fd);
      s.fd = -1;
      if (!s.temporary.empty() && !s.renamed) fs_.removeFile(s.dir(), s.temporary);
      if (!s.backup.empty()) fs_.removeFile(s.dir(), s.backup);
      clearCleanup(s.cleanupSlot);
    }
    staged_.clear();
  }

  void prepareAll() {
    for (Staged& s : staged_) {
      if (s.mode == Mode::kReplace) prepare(s);
    }
  }

  // Throws after putting everything back; returns once every rename is made.
  void renameAll() {
    Staged* failed = nullptr;
    int error = 0;
    for (Staged& s : staged_) {
      if (s.mode != Mode::kInPlace) continue;
      s.inPlaceTouched = true;
      error = writeChangedBlocks(fs_, s.fd, s.output->contents, oldContentOf(s));
      if (error == 0) error = fs_.resize(s.fd, s.output->contents.size());
      if (error == 0) error = fs_.syncFile(s.fd);
      if (error != 0) {
        failed = &s;
        break;
      }
    }
    for (Staged& s : staged_) {
      if (failed != nullptr) break;
      if (s.mode != Mode::kReplace) continue;
      if (s.unnamed) error = nameTemporary(s);
      if (error == 0 && s.output->target.exists) error = makeBackup(s);
      if (error == EPERM || error == EMLINK || error == EOPNOTSUPP || error == ENOSYS) {
        // No second link allowed (a file system without hard links, or a
        // file the user does not own): the rename swaps the two instead,
        // and the old file stays reachable under the temporary's name.
        s.exchange = true;
        error = 0;
      }
      if (error != 0) failed = &s;
    }
    for (Staged& s : staged_) {
      if (failed != nullptr) break;
      if (s.mode == Mode::kReplace && s.exchange) {
        error = fs_.exchangeFiles(s.dir(), s.temporary, s.name());
        if (error == 0) {
          s.backup = s.temporary;
          s.temporary.clear();
        }
      } else if (s.mode == Mode::kReplace) {
        error = fs_.renameFile(s.dir(), s.temporary, s.name());
      } else if (s.mode == Mode::kRemove) {
        // Deleting is a rename to an old name, removed after the commit.
        const std::string backup = freshName(s.name(), kOldTag);
        error = fs_.renameFile(s.dir(), s.name(), backup);
        if (error == 0) s.backup = backup;
      } else {
        continue;
      }
      if (error != 0) {
        failed = &s;
      } else {
        s.renamed = true;
      }
    }
    if (failed == nullptr) {
      recordWritten(WrittenSoFar::kEverything);
      return;
    }
    const std::string trouble = rollBack();
    const std::string text = standardFailureText(error);
    if (trouble.empty()) failWithError(error, failed->place());
    throw RunFailure(text + " (" + failed->place() + "); " + trouble);
  }

  // After the commit point: nothing here can make the run a failure.
  void removeOldNames(std::vector<std::string>& warnings) {
    for (Staged& s : staged_) {
      clearCleanup(s.cleanupSlot);
      s.cleanupSlot = -1;
      if (s.fd >= 0) {
        if (const int error = fs_.closeFile(s.fd)) {
          warnings.push_back("Warning: closing " + s.output->label + " failed (" + standardFailureText(error) +
                             "); the new content was synced before");
        }
        s.fd = -1;
      }
      if (s.backup.empty()) continue;
      if (const int error = fs_.removeFile(s.dir(), s.backup)) {
        warnings.push_back("Warning: the old copy " + s.backup + " of " + s.output->label + " could not be removed (" +
                           standardFailureText(error) + "); the next run removes it");
      }
      s.backup.clear();
    }
  }

  void syncDirectories(std::vector<std::string>& warnings) {
    std::vector<FileStatus> synced;
    for (const Staged& s : staged_) {
      if (s.mode == Mode::kInPlace) continue;
      const FileStatus& directory = s.output->target.directoryStatus;
      if (std::any_of(synced.begin(), synced.end(), [&](const FileStatus& d) { return d.sameFileAs(directory); })) {
        continue;
      }
      synced.push_back(directory);
      if (const int error = fs_.syncDirectory(s.dir())) {
        warnings.push_back("Warning: the directory " + s.output->target.shownDirectory + " could not be synced (" +
                           standardFailureText(error) + "); the files are written");
      }
    }
    staged_.clear();
  }

 private:
  void prepare(Staged& s) {
    const FileLocation& target = s.output->target;
    if (target.exists && target.status.links > 1) {
      prepareInPlace(s);
      return;
    }
    int error = fs_.createUnnamed(s.dir(), s.fd);
    s.unnamed = error == 0;
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) error = createNamedTemporary(s);
    if ((error == EACCES || error == EPERM) && target.exists) {
      prepareInPlace(s);
      return;
    }
    if (error != 0) fail(error, s);

    FileStatus like = target.status;
    if (!target.exists) {
      like.mode = defaultFileMode();
      like.owner = static_cast<uid_t>(-1);  // -1 leaves owner and group as created
      like.group = static_cast<gid_t>(-1);
    }
    const std::string& contents = s.output->contents;
    // The new file is as long as its last write, unless it ends in a hole.
    std::size_t writtenTo = 0;
    error = writeChangedBlocks(fs_, s.fd, contents, std::string_view(), &writtenTo);
    if (error == 0 && writtenTo != contents.size()) error = fs_.resize(s.fd, contents.size());
    if (error == 0) error = fs_.copyAttributes(s.fd, like);
    if (error == 0) error = fs_.syncFile(s.fd);
    if (error == 0 && !s.unnamed) {
      error = fs_.closeFile(s.fd);
      s.fd = -1;
    }
    if (error != 0) fail(error, s);
  }

  int createNamedTemporary(Staged& s) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string name = freshName(s.name(), kNewTag);
      // A signal between creating the file and registering it would leave it behind.
      const SignalsHeld held;
      const int error = fs_.createNamed(s.dir(), name, s.fd);
      if (error == EEXIST) continue;
      if (error != 0) return error;
      s.temporary = name;
      s.cleanupSlot = registerForCleanup(s.dir(), name.c_str());
      return 0;
    }
    return EEXIST;
  }

  void prepareInPlace(Staged& s) {
    s.mode = Mode::kInPlace;
    int error = openLocated(fs_, s.output->target, O_RDWR, s.fd);
    if (error == 0 && s.output->oldContents == nullptr && s.output->target.status.size > kInPlaceLimit) error = EFBIG;
    if (error == 0 && s.output->oldContents == nullptr) {
      error = readWhole(fs_, s.fd, s.output->target.status.size, s.oldBytes);
    }
    // A full disk must show before the first byte is written, not halfway.
    std::uint64_t free = 0;
    if (error == 0) error = fs_.freeSpace(s.fd, free);
    if (error == 0) {
      const auto blocks = [](std::uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; };
      const std::uint64_t oldSize = oldContentOf(s).size();
      const std::uint64_t newSize = s.output->contents.size();
      if (blocks(newSize) > blocks(oldSize) && free < blocks(newSize) - blocks(oldSize)) error = ENOSPC;
    }
    if (error != 0) fail(error, s);
  }

  int nameTemporary(Staged& s) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string name = freshName(s.name(), kNewTag);
      const int error = fs_.nameUnnamed(s.fd, s.dir(), name);
      if (error == EEXIST) continue;
      if (error != 0) return error;
      s.temporary = name;
      s.unnamed = false;
      const int closeError = fs_.closeFile(s.fd);
      s.fd = -1;
      return closeError;
    }
    return EEXIST;
  }

  int makeBackup(Staged& s) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string name = freshName(s.name(), kOldTag);
      const int error = fs_.linkFile(s.dir(), s.name(), name);
      if (error == EEXIST) continue;
      if (error == 0) s.backup = name;
      return error;
    }
    return EEXIST;
  }

  // Undoes every rename, link and in-place write, newest first. Returns
  // what could not be put back, or nothing.
  std::string rollBack() {
    std::string trouble;
    const auto note = [&](const Staged& s, int error) {
      if (error == 0) return;
      trouble += (trouble.empty() ? "" : "; ") + s.output->label + " could not be put back (" +
                 standardFailureText(error) + ")";
    };
    for (auto it = staged_.rbegin(); it != staged_.rend(); ++it) {
      Staged& s = *it;
      if (s.renamed) {
        if (s.mode == Mode::kRemove || !s.backup.empty()) {
          note(s, fs_.renameFile(s.dir(), s.backup, s.name()));
          s.backup.clear();
        } else {
          note(s, fs_.removeFile(s.dir(), s.name()));
        }
        s.renamed = false;
        s.temporary.clear();  // that name went with the rename
      }
      if (s.mode == Mode::kInPlace && s.inPlaceTouched) {
        note(s, restoreInPlace(fs_, s));
        s.inPlaceTouched = false;
      }
    }
    return trouble;
  }

  FileSystem& fs_;
  std::vector<Staged> staged_;
};

}  // namespace

std::vector<std::string> commitOutputs(FileSystem& fs, std::vector<OutputFile>& outputs) {
  Commit commit(fs, outputs);
  commit.prepareAll();
  std::vector<std::string> warnings;
  {
    // A signal that can be caught waits until every rename is made or undone
    // and no old name is left.
    const SignalsHeld held;
    try {
      commit.renameAll();
    } catch (const RunFailure&) {
      commit.abandon();  // still held: no old name may outlive the run
      throw;
    }
    commit.removeOldNames(warnings);
  }
  commit.syncDirectories(warnings);
  return warnings;
}

bool removeStaleTemporaries(FileSystem& fs, const OpenDirectory& directory, const std::vector<std::string>& names) {
  if (!directory.readable()) return false;
  std::vector<std::string> entries;
  if (fs.listDirectory(directory.fd(), entries) != 0) return false;
  bool removed = false;
  for (const std::string& entry : entries) {
    for (const std::string& name : names) {
      if (isOwnTemporary(entry, name)) {
        removed = fs.removeFile(directory.fd(), entry) == 0 || removed;
        break;
      }
    }
  }
  return removed;
}

}  // namespace quorvex
