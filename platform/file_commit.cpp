#include "platform/file_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/cleanup_registry.h"
#include "platform/commit_record.h"
#include "platform/run_failure.h"
#include "platform/signal_handlers.h"
#include "platform/written_so_far.h"

namespace quorvex {
namespace {

constexpr std::size_t kBlock = 4096;
constexpr std::size_t kStemMax = 200;  // keeps ".NAME.new-XXXXXX" within NAME_MAX
constexpr std::size_t kSuffixLength = 6;
constexpr int kNameAttempts = 100;
constexpr const char* kNewTag = kTemporaryTag;
constexpr const char* kOldTag = kBackupTag;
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
  return isCommitSideName(entry, name, kNewTag) || isCommitSideName(entry, name, kOldTag);
}

enum class Mode { kReplace, kInPlace, kRemove };

struct Staged {
  OutputFile* output = nullptr;
  Mode mode = Mode::kReplace;
  int fd = -1;           // the temporary while unnamed
  bool unnamed = false;  // created with O_TMPFILE and not named yet
  int cleanupSlot = -1;
  std::string oldBytes;  // in place: the content to put back
  CommitStep step;
  StepPlace place;

  int dir() const { return output->target.directory->fd(); }
  const std::string& name() const { return output->target.name; }
  std::string where() const { return (mode == Mode::kRemove ? "deleting " : "writing ") + output->label; }
};

[[noreturn]] void fail(int error, const Staged& staged) { failWithError(error, staged.where()); }

// The content an in-place file must get back after a failure.
const std::string& oldContentOf(const Staged& s) {
  return s.output->oldContents != nullptr ? *s.output->oldContents : s.oldBytes;
}

class Commit {
 public:
  Commit(FileSystem& fs, std::vector<OutputFile>& outputs, const RecordPlace* recordDirectory)
      : fs_(fs), recordDirectory_(recordDirectory) {
    for (OutputFile& output : outputs) {
      Staged s;
      s.output = &output;
      s.mode = output.remove ? Mode::kRemove : Mode::kReplace;
      s.step.kind = output.remove ? StepKind::kDelete : StepKind::kReplace;
      s.step.path = output.remove ? output.label : recordedPath(fs, output.label, output.target);
      s.step.oldInode = output.target.exists ? output.target.status.inode : 0;
      s.step.oldDevice = output.target.exists ? output.target.status.device : 0;
      s.step.directoryDevice = output.target.directoryStatus.device;
      s.step.directoryInode = output.target.directoryStatus.inode;
      s.place.name = output.target.name;
      s.place.directory = output.target.directory->fd();
      staged_.push_back(std::move(s));
    }
  }
  ~Commit() { abandon(); }
  Commit(const Commit&) = delete;
  Commit& operator=(const Commit&) = delete;

  // Before the commit point: removes every temporary, copy and second name.
  void abandon() {
    for (Staged& s : staged_) {
      if (s.fd >= 0) fs_.release(s.fd);
      s.fd = -1;
      if (!s.step.temporary.empty()) bestEffort(fs_.removeFile(s.dir(), s.step.temporary));
      if (!s.step.backup.empty() && s.mode != Mode::kRemove) bestEffort(fs_.removeFile(s.dir(), s.step.backup));
      clearCleanup(s.cleanupSlot);
    }
    if (recordWritten_) bestEffort(fs_.removeFile(recordDirectory_->directory->fd(), kCommitRecordName));
    staged_.clear();
  }

  // Writes every temporary, then syncs them: the disk writes them all at
  // once, and one journal commit may carry them all.
  void prepareAll() {
    for (Staged& s : staged_) {
      if (s.mode == Mode::kReplace) prepare(s);
    }
    for (Staged& s : staged_) {
      if (s.mode != Mode::kReplace || s.fd < 0) continue;
      int error = fs_.syncFile(s.fd);
      FileStatus status;
      if (error == 0) error = fs_.statOpen(s.fd, status);
      if (error == 0) s.step.newInode = status.inode;
      if (error == 0 && !s.unnamed) {
        error = fs_.closeFile(s.fd);
        s.fd = -1;
      }
      if (error != 0) fail(error, s);
    }
  }

  // Gives every temporary and old file its second name and, where the
  // record can be kept, writes it: the commit point. Throws, having removed
  // what it made, when a name cannot be made.
  void stageAll(std::vector<std::string>& warnings) {
    for (Staged& s : staged_) {
      int error = 0;
      if (s.mode == Mode::kRemove) {
        s.step.backup = freshName(s.name(), kOldTag);
        continue;
      }
      if (s.mode != Mode::kReplace) continue;
      if (s.unnamed) error = nameTemporary(s);
      if (error == 0 && s.output->target.exists) error = makeBackup(s);
      if (error == EXDEV) {
        // The target is a mount of its own (a single file bound in, as
        // containers hand files over): it can only be written in place.
        bestEffort(fs_.removeFile(s.dir(), s.step.temporary));
        s.step.temporary.clear();
        clearCleanup(s.cleanupSlot);
        s.cleanupSlot = -1;
        s.step.newInode = 0;
        prepareInPlace(s);
        continue;
      }
      if (error == EPERM || error == EMLINK || error == EOPNOTSUPP || error == ENOSYS) {
        // No second link allowed (a file system without hard links, or a
        // file the user does not own): the rename swaps the two instead,
        // and the old file stays reachable under the temporary's name.
        s.step.kind = StepKind::kExchange;
        error = 0;
      }
      if (error != 0) fail(error, s);
    }
    if (recordDirectory_ == nullptr) return;
    // The names above must be on disk before the record: the game's own
    // directory keeps them in order with the record, the others are synced.
    syncOtherDirectories(warnings);
    CommitRecord record;
    for (const Staged& s : staged_) record.steps.push_back(s.step);
    const int game = recordDirectory_->directory->fd();
    bool refused = false;
    const int error = writeCommitRecord(fs_, game, record, false, &refused);
    if (refused) return;  // a directory that takes no new name: no record
    if (error != 0) failWithError(error, std::string("writing ") + kCommitRecordName);
    recordWritten_ = true;
    // A directory's changes reach the disk in their order, so renames in
    // the game's own directory never outrun the record; those in another
    // directory, and the data of a file written in place, would.
    if (needsRecordSynced()) noteSync(fs_.syncDirectory(game), game, warnings);
  }

  // Takes every step; on a failure undoes them all (the record first turned
  // to "undo", so that a crash meanwhile is undone too) and throws.
  void advanceAll() {
    for (Staged& s : staged_) {
      const int error = advanceStep(fs_, s.step, s.place);
      if (error == 0) continue;
      std::string trouble;
      if (recordWritten_) {
        CommitRecord record;
        record.finish = false;
        for (const Staged& t : staged_) record.steps.push_back(t.step);
        const int game = recordDirectory_->directory->fd();
        const int recordError = writeCommitRecord(fs_, game, record, true);
        if (recordError == 0) bestEffort(fs_.syncDirectory(game));  // as elsewhere, a failed sync is no failure
        if (recordError != 0)
          trouble = "the commit record could not be changed (" + standardFailureText(recordError) + ")";
      }
      for (auto it = staged_.rbegin(); it != staged_.rend(); ++it) {
        if (const int undoError = undoStep(fs_, it->step, it->place)) {
          trouble += (trouble.empty() ? "" : "; ") + it->output->label + " could not be put back (" +
                     standardFailureText(undoError) + ")";
        }
      }
      if (trouble.empty()) {
        std::vector<std::string> ignored;
        syncOtherDirectories(ignored);
        if (recordWritten_) bestEffort(fs_.removeFile(recordDirectory_->directory->fd(), kCommitRecordName));
        recordWritten_ = false;
      } else if (recordWritten_) {
        trouble += "; the next run finishes putting them back";
        recordWritten_ = false;  // it stays for the next run
      }
      for (Staged& t : staged_) {
        // Every name is gone with the undoing, or stays on purpose.
        t.step.temporary.clear();
        t.step.backup.clear();
        clearCleanup(t.cleanupSlot);
        t.cleanupSlot = -1;
      }
      if (trouble.empty()) failWithError(error, s.where());
      std::string text = standardFailureText(error);
      text += " (" + s.where() + "); ";
      text += trouble;
      throw RunFailure(text);
    }
    recordWritten(WrittenSoFar::kEverything);
  }

  // After the commit point: nothing here can make the run a failure.
  void finish(std::vector<std::string>& warnings) {
    // Every step must be on disk before its old copy and the record go.
    syncOtherDirectories(warnings);
    for (Staged& s : staged_) {
      clearCleanup(s.cleanupSlot);
      s.cleanupSlot = -1;
      if (const int error = cleanUpStep(fs_, s.step, s.place)) {
        warnings.push_back("Warning: the old copy of " + s.output->label + " could not be removed (" +
                           standardFailureText(error) + "); the next run removes it");
      }
      s.step.temporary.clear();
      s.step.backup.clear();
    }
    if (recordDirectory_ != nullptr) {
      syncOtherDirectories(warnings);
      const int game = recordDirectory_->directory->fd();
      if (recordWritten_) {
        if (const int error = fs_.removeFile(game, kCommitRecordName)) {
          warnings.push_back(std::string("Warning: the commit record ") + kCommitRecordName +
                             " could not be removed (" + standardFailureText(error) + "); the next run removes it");
        }
        recordWritten_ = false;
      }
      noteSync(fs_.syncDirectory(game), game, warnings);
    } else {
      // Without a record, each directory once.
      std::vector<FileStatus> done;
      for (const Staged& s : staged_) {
        if (s.mode == Mode::kInPlace) continue;
        const FileStatus& directory = s.output->target.directoryStatus;
        if (std::any_of(done.begin(), done.end(), [&](const FileStatus& d) { return d.sameFileAs(directory); })) {
          continue;
        }
        done.push_back(directory);
        noteSync(fs_.syncDirectory(s.dir()), s.dir(), warnings);
      }
    }
    staged_.clear();
  }

 private:
  const FileStatus& gameStatus() const { return recordDirectory_->status; }

  bool needsRecordSynced() const {
    return std::any_of(staged_.begin(), staged_.end(), [&](const Staged& s) {
      return s.mode == Mode::kInPlace || !s.output->target.directoryStatus.sameFileAs(gameStatus());
    });
  }

  // Syncs each directory of the commit other than the game's own.
  void syncOtherDirectories(std::vector<std::string>& warnings) {
    std::vector<FileStatus> done;
    if (recordDirectory_ != nullptr) done.push_back(gameStatus());
    for (const Staged& s : staged_) {
      const FileStatus& directory = s.output->target.directoryStatus;
      if (std::any_of(done.begin(), done.end(), [&](const FileStatus& d) { return d.sameFileAs(directory); })) {
        continue;
      }
      done.push_back(directory);
      if (recordDirectory_ == nullptr) continue;  // without a record, once at the end
      noteSync(fs_.syncDirectory(s.dir()), s.dir(), warnings);
    }
  }

  // A directory that cannot be synced is a warning, once for each.
  void noteSync(int error, int dir, std::vector<std::string>& warnings) {
    if (error == 0) return;
    if (std::find(warnedDirectories_.begin(), warnedDirectories_.end(), dir) != warnedDirectories_.end()) return;
    warnedDirectories_.push_back(dir);
    std::string shown = ".";
    for (const Staged& s : staged_) {
      if (s.dir() == dir) shown = s.output->target.shownDirectory;
    }
    warnings.push_back("Warning: the directory " + shown + " could not be synced (" + standardFailureText(error) +
                       "); the files are written");
  }

  void prepare(Staged& s) {
    const FileLocation& target = s.output->target;
    // A file on another device than its directory is a mount point of its own.
    if (target.exists &&
        (target.status.links > 1 || mayNotReplace(target) || target.status.device != target.directoryStatus.device)) {
      prepareInPlace(s);
      return;
    }
    int error = fs_.createUnnamed(s.dir(), s.fd);
    s.unnamed = error == 0;
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) error = createNamedTemporary(s, s.fd);
    if ((error == EACCES || error == EPERM) && target.exists) {
      prepareInPlace(s);
      return;
    }
    if (error != 0) fail(error, s);

    FileStatus like = target.status;
    if (!target.exists) {
      like.mode = defaultFileMode();
      like.owner = static_cast<OwnerId>(-1);  // -1 leaves owner and group as created
      like.group = static_cast<OwnerId>(-1);
    }
    error = writeOut(s, s.fd, s.output->contents, &like);
    if (error == 0) bestEffort(fs_.startWriteBack(s.fd));  // without it, the sync writes it
    if (error == EPERM && target.exists) {
      // A new file would lose the owner, the group or an extended attribute
      // (an ACL): the old file is written in place instead and keeps them
      // all; where it may not be written, nothing is.
      int probe = -1;
      if (const int refused = openLocated(fs_, target, O_RDWR, probe)) {
        throw RunFailure(s.output->label + " would lose its owner, group or extended attributes (ACLs) in a new copy" +
                         " and may not be written in place (" + standardFailureText(refused) +
                         "); nothing was changed");
      }
      fs_.release(probe);
      fs_.release(s.fd);
      s.fd = -1;
      s.unnamed = false;
      if (!s.step.temporary.empty()) bestEffort(fs_.removeFile(s.dir(), s.step.temporary));
      s.step.temporary.clear();
      clearCleanup(s.cleanupSlot);
      s.cleanupSlot = -1;
      prepareInPlace(s);
      return;
    }
    if (error != 0) fail(error, s);
  }

  // In a sticky directory (/tmp, a shared drop) only the file's or the
  // directory's owner may replace the file: another user writes it in place.
  static bool mayNotReplace(const FileLocation& target) {
    const OwnerId self = effectiveUserId();
    return (target.directoryStatus.mode & kStickyBit) != 0 && self != 0 && self != target.status.owner &&
           self != target.directoryStatus.owner;
  }

  // Writes `contents` into the new file `fd` without its all-zero blocks and
  // gives it the attributes of `like`.
  int writeOut(Staged& s, int fd, const std::string& contents, const FileStatus* like) {
    std::size_t writtenTo = 0;
    int error = writeChangedBlocks(fs_, fd, contents, std::string_view(), &writtenTo);
    // The new file is as long as its last write, unless it ends in a hole.
    if (error == 0 && writtenTo != contents.size()) error = fs_.resize(fd, contents.size());
    if (error == 0 && like != nullptr) error = fs_.copyAttributes(fd, *like);
    if (error == 0 && like != nullptr && s.output->target.exists) {
      error = fs_.copyExtendedAttributes(fd, s.dir(), s.name());
    }
    return error;
  }

  // writeOut, then the sync.
  int writeSynced(Staged& s, int fd, const std::string& contents, const FileStatus* like) {
    const int error = writeOut(s, fd, contents, like);
    return error == 0 ? fs_.syncFile(fd) : error;
  }

  int createNamedTemporary(Staged& s, int& fd, const char* tag = kNewTag) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string name = freshName(s.name(), tag);
      // A signal between creating the file and registering it would leave it behind.
      const SignalsHeld held;
      const int error = fs_.createNamed(s.dir(), name, fd);
      if (error == EEXIST) continue;
      if (error != 0) return error;
      (tag == kNewTag ? s.step.temporary : s.step.backup) = name;
      if (tag == kNewTag) s.cleanupSlot = registerForCleanup(s.dir(), name.c_str());
      return 0;
    }
    return EEXIST;
  }

  // A file written in place: with a record, its new and its old content
  // first go, synced, into two files beside it, so that a crash during the
  // write can be finished or undone.
  void prepareInPlace(Staged& s) {
    s.mode = Mode::kInPlace;
    s.step.kind = StepKind::kInPlace;
    if (s.fd >= 0) fs_.release(s.fd);
    s.fd = -1;
    int fd = -1;
    int error = openLocated(fs_, s.output->target, O_RDWR, fd);
    if (error == 0 && s.output->oldContents == nullptr && s.output->target.status.size > kInPlaceLimit) error = EFBIG;
    if (error == 0 && s.output->oldContents == nullptr) {
      error = readWhole(fs_, fd, s.output->target.status.size, s.oldBytes);
    }
    // A full disk must show before the first byte is written, not halfway.
    std::uint64_t free = 0;
    if (error == 0) error = fs_.freeSpace(fd, free);
    if (fd >= 0) fs_.release(fd);
    const auto blocks = [](std::uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; };
    const std::uint64_t oldSize = oldContentOf(s).size();
    const std::uint64_t newSize = s.output->contents.size();
    const std::uint64_t copies = recordDirectory_ != nullptr ? blocks(oldSize) + blocks(newSize) : 0;
    if (error == 0) {
      const std::uint64_t growth = blocks(newSize) > blocks(oldSize) ? blocks(newSize) - blocks(oldSize) : 0;
      if (free < growth + copies) error = ENOSPC;
    }
    if (error != 0) fail(error, s);
    s.place.newBytes = &s.output->contents;
    s.place.oldBytes = &oldContentOf(s);
    if (recordDirectory_ == nullptr) return;
    for (const char* tag : {kNewTag, kOldTag}) {
      int copy = -1;
      error = createNamedTemporary(s, copy, tag);
      if (error == EACCES || error == EPERM) break;  // a directory that takes no new name
      if (error == 0) error = writeSynced(s, copy, tag == kNewTag ? s.output->contents : oldContentOf(s), nullptr);
      if (copy >= 0) {
        const int closed = fs_.closeFile(copy);
        if (error == 0) error = closed;
      }
      if (error != 0) fail(error, s);
    }
  }

  int nameTemporary(Staged& s) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string name = freshName(s.name(), kNewTag);
      const int error = fs_.nameUnnamed(s.fd, s.dir(), name);
      if (error == EEXIST) continue;
      if (error != 0) return error;
      s.step.temporary = name;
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
      if (error == 0) s.step.backup = name;
      return error;
    }
    return EEXIST;
  }

  FileSystem& fs_;
  const RecordPlace* recordDirectory_;
  std::vector<Staged> staged_;
  bool recordWritten_ = false;
  std::vector<int> warnedDirectories_;
};

}  // namespace

std::vector<std::string> commitOutputs(FileSystem& fs, std::vector<OutputFile>& outputs,
                                       const RecordPlace* recordDirectory) {
  Commit commit(fs, outputs, recordDirectory);
  commit.prepareAll();
  std::vector<std::string> warnings;
  {
    // A signal that can be caught waits until every step is taken or undone
    // and no old name is left.
    const SignalsHeld held;
    try {
      commit.stageAll(warnings);
      commit.advanceAll();
    } catch (const RunFailure&) {
      commit.abandon();  // still held: no old name may outlive the run
      throw;
    }
    commit.finish(warnings);
  }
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
