#include "commit/file_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "commit/carried_record.h"
#include "commit/commit_record.h"
#include "commit/commit_record_trust.h"
#include "errors/run_failure.h"
#include "errors/written_so_far.h"
#include "platform/cleanup_registry.h"
#include "platform/signal_handlers.h"
#include "platform/system_error.h"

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
  FileHandle fd;               // the temporary while it is written
  bool temporaryMade = false;  // step.temporary exists, made by this run
  bool backupMade = false;     // step.backup exists, made by this run
  int cleanupSlot = -1;
  int backupSlot = -1;
  std::string oldBytes;  // in place: the content to put back
  CommitStep step;       // its names are chosen, and recorded, before any is made
  StepPlace place;

  FileHandle dir() const { return output->target.directory->fd(); }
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
      : fs_(fs), recordDirectory_(recordDirectory), outputs_(outputs) {
    stageOutputs();
    // One sync at the end orders everything only on a file system known to
    // keep its changes in order, and only when every directory is on it.
    if (recordDirectory_ != nullptr) {
      inOrder_ = fs_.keepsChangesInOrder(recordDirectory_->directory->fd()) &&
                 std::all_of(staged_.begin(), staged_.end(), [&](const Staged& s) {
                   return s.output->target.directoryStatus.device == gameStatus().device;
                 });
    }
  }
  ~Commit() { abandon(); }
  Commit(const Commit&) = delete;
  Commit& operator=(const Commit&) = delete;

  // Before the commit point: removes every temporary, copy and second name
  // this run made, then the record that named them.
  void abandon() {
    if (record_.carried) {
      // It goes with the data file's temporary, removed below (whose handle
      // it is while that is written).
      if (staged_.empty() || !(staged_.back().fd == record_.fd)) fs_.release(record_.fd);
      record_ = RecordFile{};
    }
    for (Staged& s : staged_) {
      if (s.fd.valid()) fs_.release(s.fd);
      s.fd = FileHandle{};
      if (s.temporaryMade) bestEffort(fs_.removeFile(s.dir(), s.step.temporary));
      if (s.backupMade && s.mode != Mode::kRemove) bestEffort(fs_.removeFile(s.dir(), s.step.backup));
      s.temporaryMade = s.backupMade = false;
      clearSlots(s);
    }
    if (record_.fd.valid()) {
      if (!inOrder_) syncEveryDirectory(nullptr);
      for (const char* name : {kCommitRecordUndoName, kCommitRecordNextName}) {
        if (record_.asData) bestEffort(fs_.removeFile(game(), name));
      }
      bestEffort(fs_.removeFile(game(), kCommitRecordName));
      fs_.release(record_.fd);
      record_.fd = FileHandle{};
      clearCleanup(recordSlot_);
      recordSlot_ = -1;
    }
    staged_.clear();
  }

  // Puts on record, durably, every name the commit may make, before it
  // makes any: a crash at any later point leaves nothing the next run does
  // not know of. A game directory that takes no new name keeps no record.
  void declareIntent(std::vector<std::string>& warnings) {
    if (recordDirectory_ == nullptr || carried_) return;
    CommitRecord record = recordOf(RecordStage::kIntent);
    bool refused = false;
    int error = 0;
    {
      const SignalsHeld held;  // created and registered as one step
      error = createCommitRecord(fs_, game(), record, record_, &refused);
      if (error == 0) recordSlot_ = registerForCleanup(game(), kCommitRecordName);
    }
    if (refused) return;
    if (error != 0) failWithError(error, std::string("writing ") + kCommitRecordName);
    // As data the record is synced on every file system; its name and its
    // attribute where the order is not known.
    if (record_.asData || !inOrder_) error = fs_.syncFile(record_.fd);
    if (error != 0) failWithError(error, std::string("writing ") + kCommitRecordName);
    if (!inOrder_) noteSync(fs_.syncDirectory(game()), game(), warnings);
  }

  // Writes every temporary, then syncs them: the disk writes them all at
  // once, and one journal commit may carry them all. A carried record is
  // set on the data file's temporary before its sync, so that one sync puts
  // both on the disk. False, with nothing left made, when the record cannot
  // be carried after all (a file system without extended attributes, a
  // temporary's name already taken): the caller goes on with a record file.
  bool prepareAll() {
    for (Staged& s : staged_) {
      if (s.mode == Mode::kReplace) prepare(s);
      if (carried_ && (s.mode != Mode::kReplace || !s.temporaryMade ||
                       (&s == &staged_.back() && s.step.temporary != kRecordCarrierTemporary))) {
        return dropCarried();
      }
    }
    if (carried_) {
      for (Staged& s : staged_) {
        FileStatus status;
        if (const int error = fs_.statOpen(s.fd, status)) fail(error, s);
        s.step.newInode = status.inode;
      }
      // The old files' second names before the syncs: a disk that writes a
      // new file's directory with the file's sync (ext4 without a journal)
      // writes them then, and leaves the commit point's sync less to write.
      // One that cannot be made yet is tried again at the commit point.
      {
        const SignalsHeld held;  // each made and registered as one step
        for (Staged& s : staged_) {
          if (s.output->target.exists) bestEffort(makeBackup(s, true));
        }
      }
      record_.fd = staged_.back().fd;
      record_.carried = true;
      const int error = recordStage(fs_, game(), record_, carriedRecordOf(RecordStage::kFinish));
      if (error == ENOTSUP) return dropCarried();
      if (error != 0) failWithError(error, "writing the commit record");
      carriedBytes_ = encodeCarriedRecord(carriedRecordOf(RecordStage::kFinish));
    }
    for (Staged& s : staged_) {
      if (s.mode != Mode::kReplace || !s.fd.valid()) continue;
      int error = fs_.syncFile(s.fd);
      FileStatus status;
      // A carried record named each new file before its sync.
      if (error == 0 && !carried_) error = fs_.statOpen(s.fd, status);
      if (error == 0 && !carried_) s.step.newInode = status.inode;
      if (error == 0 && carried_ && &s == &staged_.back()) {
        s.fd = FileHandle{};  // kept open as the record's
        continue;
      }
      // A close that fails has closed the file all the same.
      if (error == 0) {
        error = fs_.closeFile(s.fd);
      } else {
        fs_.release(s.fd);
      }
      s.fd = FileHandle{};
      if (error != 0) fail(error, s);
    }
    return true;
  }

  // Removes what the carried commit made, and stages the outputs anew for
  // a record file. Always false.
  bool dropCarried() {
    record_ = RecordFile{};  // the data file's temporary, which abandon() removes
    abandon();
    carriedRefused_ = true;
    stageOutputs();
    return false;
  }

  // Gives every old file its second name and, where the record is kept,
  // writes its commit stage: the commit point. Throws, having removed what
  // it made, when a name cannot be made.
  void stageAll(std::vector<std::string>& warnings) {
    for (Staged& s : staged_) {
      if (s.mode != Mode::kReplace) continue;
      int error = s.output->target.exists && !s.backupMade ? makeBackup(s) : 0;
      if (error == EXDEV) {
        // The target is a mount of its own (a single file bound in, as
        // containers hand files over): it can only be written in place.
        bestEffort(fs_.removeFile(s.dir(), s.step.temporary));
        s.temporaryMade = false;
        clearSlots(s);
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
    // From here on the steps name only what was made.
    for (Staged& s : staged_) {
      if (!s.temporaryMade) s.step.temporary.clear();
      if (!s.backupMade && s.mode != Mode::kRemove) s.step.backup.clear();
    }
    if (!record_.fd.valid()) return;
    if (carried_) {
      // The record already says "finish"; it changes only where a name was
      // chosen anew or an old file could get no second name.
      const CommitRecord record = recordOf(RecordStage::kFinish);
      if (encodeCarriedRecord(record) != carriedBytes_) {
        int error = recordStage(fs_, game(), record_, record);
        if (error == 0) error = syncRecord(fs_, game(), record_);
        if (error != 0) failWithError(error, "writing the commit record");
      }
      if (!inOrder_) syncEveryDirectory(&warnings);
      committed_ = true;
      return;
    }
    // Every name and every new content on the disk before the record says
    // "finish"; the record before the first rename, and always before the
    // first in-place write, whose data no file system orders.
    if (!inOrder_) syncEveryDirectory(&warnings);
    const int error = recordStage(fs_, game(), record_, recordOf(RecordStage::kFinish));
    if (error != 0) failWithError(error, std::string("writing ") + kCommitRecordName);
    committed_ = true;
    const bool inPlace =
        std::any_of(staged_.begin(), staged_.end(), [](const Staged& s) { return s.mode == Mode::kInPlace; });
    if (!inOrder_ || inPlace) {
      if (const int syncError = syncRecord(fs_, game(), record_)) {
        if (record_.asData) {
          noteSync(syncError, game(), warnings);
        } else {
          failWithError(syncError, std::string("writing ") + kCommitRecordName);
        }
      }
    }
  }

  // Takes every step; on a failure undoes them all (the record first given
  // its "undo" stage, so that a crash meanwhile is undone too) and throws.
  void advanceAll() {
    for (Staged& s : staged_) {
      const int error = advanceStep(fs_, s.step, s.place);
      if (error == 0) continue;
      std::string trouble;
      if (committed_) {
        const int recordError = recordStage(fs_, game(), record_, recordOf(RecordStage::kUndo));
        if (recordError == 0)
          bestEffort(syncRecord(fs_, game(), record_));  // as elsewhere, a failed sync is no failure
        if (recordError != 0)
          trouble = "the commit record could not be changed (" + standardFailureText(recordError) + ")";
      }
      // A carried record goes with the data file's new content: that file
      // is put back last, once the others are on the disk.
      const auto undo = [&](Staged& t) {
        if (const int undoError = undoStep(fs_, t.step, t.place)) {
          trouble += (trouble.empty() ? "" : "; ") + t.output->label + " could not be put back (" +
                     standardFailureText(undoError) + ")";
        }
      };
      for (auto it = staged_.rbegin(); it != staged_.rend(); ++it) {
        if (!carried_ || &*it != &staged_.back()) undo(*it);
      }
      if (carried_ && trouble.empty()) {
        if (!inOrder_) syncEveryDirectory(nullptr);
        undo(staged_.back());
      }
      for (Staged& t : staged_) {
        // Every name is gone with the undoing, or stays on purpose.
        t.temporaryMade = t.backupMade = false;
        clearSlots(t);
      }
      if (!trouble.empty() && committed_) {
        trouble += "; the next run finishes putting them back";
        fs_.release(record_.fd);  // it stays for the next run
        record_.fd = FileHandle{};
        clearCleanup(recordSlot_);
        recordSlot_ = -1;
      }
      if (trouble.empty()) failWithError(error, s.where());  // abandon() removes the record
      std::string text = standardFailureText(error);
      text += " (" + s.where() + "); ";
      text += trouble;
      throw RunFailure(text);
    }
    recordWritten(WrittenSoFar::kEverything);
  }

  // After the commit point: nothing here can make the run a failure.
  void finish(std::vector<std::string>& warnings) {
    if (carried_) {
      finishCarried(warnings);
      return;
    }
    // Every step on the disk before its old copy goes, and every old copy
    // gone before the record does.
    if (!inOrder_) syncEveryDirectory(&warnings);
    for (Staged& s : staged_) {
      clearSlots(s);
      if (const int error = cleanUpStep(fs_, s.step, s.place, false)) {
        warnings.push_back("Warning: the old copy of " + s.output->label + " could not be removed (" +
                           standardFailureText(error) + "); the next run removes it");
      }
      s.temporaryMade = s.backupMade = false;
    }
    if (record_.fd.valid()) {
      if (!inOrder_) syncEveryDirectory(&warnings);
      fs_.release(record_.fd);
      record_.fd = FileHandle{};
      clearCleanup(recordSlot_);
      recordSlot_ = -1;
      // The stage that says "finish" first, so that what stays is never an
      // intent alone of a commit that was made.
      for (const char* name : {kCommitRecordNextName, kCommitRecordName}) {
        if (name != kCommitRecordName && !record_.asData) continue;
        if (const int error = fs_.removeFile(game(), name)) {
          warnings.push_back(std::string("Warning: the commit record ") + name + " could not be removed (" +
                             standardFailureText(error) + "); the next run removes it");
        }
      }
      // One sync puts it all on the disk where changes keep their order.
      noteSync(fs_.syncDirectory(game()), game(), warnings);
    } else {
      syncEveryDirectory(&warnings);
    }
    staged_.clear();
  }

 private:
  // The renames on the disk before the old copies go (a disk without a
  // journal may write an old file's link count without the rename that
  // kept its name, and the checker then clears the name), then the record
  // goes. Where the disk keeps no order, the removals wait for no sync: what
  // a power cut keeps of them is only names and a record of a commit that
  // was made, which the next run removes.
  void finishCarried(std::vector<std::string>& warnings) {
    if (!inOrder_) syncEveryDirectory(&warnings);
    for (Staged& s : staged_) {
      clearSlots(s);
      if (const int error = cleanUpStep(fs_, s.step, s.place, false)) {
        warnings.push_back("Warning: the old copy of " + s.output->label + " could not be removed (" +
                           standardFailureText(error) + "); the next run removes it");
      }
      s.temporaryMade = s.backupMade = false;
    }
    if (const int error = removeCarriedRecord(fs_, record_.fd)) {
      warnings.push_back(std::string("Warning: the commit record could not be removed from ") + kRecordCarrierName +
                         " (" + standardFailureText(error) + "); the next run removes it");
    }
    fs_.release(record_.fd);
    record_ = RecordFile{};
    if (inOrder_) noteSync(fs_.syncDirectory(game()), game(), warnings);
    staged_.clear();
  }

  const FileStatus& gameStatus() const { return recordDirectory_->status; }

  // The steps of the commit, their names chosen. A commit of the game's own
  // files alone carries its record on the data file's temporary.
  void stageOutputs() {
    staged_.clear();
    carried_ = !carriedRefused_ && carriedRecordFits();
    for (OutputFile& output : outputs_) {
      Staged s;
      s.output = &output;
      s.mode = output.remove ? Mode::kRemove : Mode::kReplace;
      s.step.kind = output.remove ? StepKind::kDelete : StepKind::kReplace;
      s.step.path = output.remove ? output.label : recordedPath(fs_, output.label, output.target);
      s.step.oldInode = output.target.exists ? output.target.status.inode : 0;
      s.step.oldDevice = output.target.exists ? output.target.status.device : 0;
      s.step.directoryDevice = output.target.directoryStatus.device;
      s.step.directoryInode = output.target.directoryStatus.inode;
      if (!output.remove) s.step.temporary = freshName(output.target.name, kNewTag);
      s.step.backup = freshName(output.target.name, kOldTag);
      s.place.name = output.target.name;
      s.place.directory = output.target.directory->fd();
      staged_.push_back(std::move(s));
    }
    if (!carried_) return;
    // One suffix for every side name keeps the record short enough for the
    // inode's own room (commit/carried_record.h).
    const std::string& first = staged_.front().step.temporary;
    const std::string suffix = first.substr(first.size() - kSuffixLength);
    for (Staged& s : staged_) {
      s.step.temporary = stemOf(s.name(), kNewTag) + suffix;
      s.step.backup = stemOf(s.name(), kOldTag) + suffix;
    }
    staged_.back().step.temporary = kRecordCarrierTemporary;
  }

  // Whether every name the commit makes is one the next run removes anyway,
  // and the data file's new copy, its last, can prove its record its own
  // user's (commit/commit_record_trust.h): then no record file is needed.
  bool carriedRecordFits() const {
    if (recordDirectory_ == nullptr || outputs_.empty() || outputs_.back().target.name != kRecordCarrierName ||
        !fs_.mayKeepAttributes(game())) {
      return false;
    }
    const std::vector<std::string>& swept = recordDirectory_->sweptNames;
    return std::all_of(outputs_.begin(), outputs_.end(), [&](const OutputFile& output) {
      const FileLocation& target = output.target;
      if (output.remove || !target.directoryStatus.sameFileAs(gameStatus()) ||
          std::find(swept.begin(), swept.end(), target.name) == swept.end()) {
        return false;
      }
      if (!target.exists) return &output != &outputs_.back();
      // The new copy gets the old file's owner and mode: it must pass the
      // test recovery puts a record's file to.
      return recordTrustProblem(target.name, target.status, target.directoryStatus).empty() && !mayNotReplace(target);
    });
  }

  FileHandle game() const { return recordDirectory_->directory->fd(); }

  // The record of the commit at `stage`: at the intent every name that may
  // be made, afterwards only those that were (stageAll).
  CommitRecord recordOf(RecordStage stage) const {
    CommitRecord record;
    record.stage = stage;
    for (const Staged& s : staged_) record.steps.push_back(s.step);
    return record;
  }

  // The carried record, written before the old files get their second names:
  // a file that does not exist gets none.
  CommitRecord carriedRecordOf(RecordStage stage) const {
    CommitRecord record = recordOf(stage);
    for (std::size_t i = 0; i < staged_.size(); ++i) {
      if (!staged_[i].output->target.exists) record.steps[i].backup.clear();
    }
    return record;
  }

  void clearSlots(Staged& s) {
    clearCleanup(s.cleanupSlot);
    clearCleanup(s.backupSlot);
    s.cleanupSlot = s.backupSlot = -1;
  }

  // Syncs each directory of the commit once, the game's own last; warnings
  // go to `warnings` when given.
  void syncEveryDirectory(std::vector<std::string>* warnings) {
    std::vector<FileStatus> done;
    if (recordDirectory_ != nullptr) done.push_back(gameStatus());
    for (const Staged& s : staged_) {
      const FileStatus& directory = s.output->target.directoryStatus;
      if (std::any_of(done.begin(), done.end(), [&](const FileStatus& d) { return d.sameFileAs(directory); })) {
        continue;
      }
      done.push_back(directory);
      const int error = fs_.syncDirectory(s.dir());
      if (warnings != nullptr) noteSync(error, s.dir(), *warnings);
    }
    if (recordDirectory_ == nullptr) return;
    const int error = fs_.syncDirectory(game());
    if (warnings != nullptr) noteSync(error, game(), *warnings);
  }

  // A directory that cannot be synced is a warning, once for each.
  void noteSync(int error, FileHandle dir, std::vector<std::string>& warnings) {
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

  // A chosen name that is taken after all gets another, on record before
  // it is made.
  void renameChosen(Staged& s, const char* tag) {
    (tag == kNewTag ? s.step.temporary : s.step.backup) = freshName(s.name(), tag);
    if (!record_.fd.valid()) return;
    int error = recordStage(fs_, game(), record_, recordOf(RecordStage::kIntent));
    if (error == 0 && !inOrder_) error = syncRecord(fs_, game(), record_);
    if (error != 0) failWithError(error, std::string("writing ") + kCommitRecordName);
  }

  void prepare(Staged& s) {
    const FileLocation& target = s.output->target;
    // A file on another device than its directory is a mount point of its own.
    if (target.exists &&
        (target.status.links > 1 || mayNotReplace(target) || target.status.device != target.directoryStatus.device)) {
      prepareInPlace(s);
      return;
    }
    int error = createNamedTemporary(s, s.fd, kNewTag);
    if ((error == EACCES || error == EPERM) && target.exists) {
      prepareInPlace(s);
      return;
    }
    if (error != 0) fail(error, s);

    // A file that is new keeps what its creation gave it: the umask's mode,
    // or where the directory has a default ACL, that ACL (which the umask's
    // mode would widen or narrow).
    error = writeOut(s, s.fd, s.output->contents, target.exists ? &target.status : nullptr);
    if (error == 0) bestEffort(fs_.startWriteBack(s.fd));  // without it, the sync writes it
    if (error == EPERM && target.exists) {
      // A new file would lose the owner, the group, an extended attribute
      // (an ACL) or an inode flag: the old file is written in place instead
      // and keeps them all; where it may not be written, nothing is.
      FileHandle probe;
      if (const int refused = openLocated(fs_, target, O_RDWR, probe)) {
        throw RunFailure(s.output->label + " would lose its owner, group or extended attributes (ACLs) in a new copy" +
                         " and may not be written in place (" + standardFailureText(refused) +
                         "); nothing was changed");
      }
      fs_.release(probe);
      fs_.release(s.fd);
      s.fd = FileHandle{};
      bestEffort(fs_.removeFile(s.dir(), s.step.temporary));
      s.temporaryMade = false;
      clearSlots(s);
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
  int writeOut(Staged& s, FileHandle fd, const std::string& contents, const FileStatus* like) {
    std::size_t writtenTo = 0;
    int error = writeChangedBlocks(fs_, fd, contents, std::string_view(), &writtenTo);
    // The new file is as long as its last write, unless it ends in a hole.
    if (error == 0 && writtenTo != contents.size()) error = fs_.resize(fd, contents.size());
    if (error == 0 && like != nullptr) error = fs_.copyAttributes(fd, *like);
    if (error == 0 && like != nullptr && s.output->target.exists) {
      error = fs_.copyExtendedAttributes(fd, s.dir(), s.name(), s.output->opened);
    }
    return error;
  }

  // writeOut, then the sync.
  int writeSynced(Staged& s, FileHandle fd, const std::string& contents, const FileStatus* like) {
    const int error = writeOut(s, fd, contents, like);
    return error == 0 ? fs_.syncFile(fd) : error;
  }

  // Creates the chosen name for the temporary (kNewTag) or the old copy
  // (kOldTag) and registers it for removal by a signal's handler.
  int createNamedTemporary(Staged& s, FileHandle& fd, const char* tag) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string& name = tag == kNewTag ? s.step.temporary : s.step.backup;
      int error = 0;
      {
        // A signal between creating the file and registering it would leave it behind.
        const SignalsHeld held;
        error = fs_.createNamed(s.dir(), name, fd);
        if (error == 0) {
          const int slot = registerForCleanup(s.dir(), name.c_str());
          (tag == kNewTag ? s.cleanupSlot : s.backupSlot) = slot;
          (tag == kNewTag ? s.temporaryMade : s.backupMade) = true;
        }
      }
      if (error != EEXIST) return error;
      renameChosen(s, tag);
    }
    return EEXIST;
  }

  // A file written in place: with a record, its new and its old content
  // first go, synced, into two files beside it, so that a crash during the
  // write can be finished or undone.
  void prepareInPlace(Staged& s) {
    s.mode = Mode::kInPlace;
    s.step.kind = StepKind::kInPlace;
    if (s.fd.valid()) fs_.release(s.fd);
    s.fd = FileHandle{};
    FileHandle fd;
    int error = openLocated(fs_, s.output->target, O_RDWR, fd);
    if (error == 0 && s.output->oldContents == nullptr && s.output->target.status.size > kInPlaceLimit) error = EFBIG;
    if (error == 0 && s.output->oldContents == nullptr) {
      error = readWhole(fs_, fd, s.output->target.status.size, s.oldBytes);
    }
    // A full disk must show before the first byte is written, not halfway.
    std::uint64_t free = 0;
    if (error == 0) error = fs_.freeSpace(fd, free);
    if (fd.valid()) fs_.release(fd);
    const auto blocks = [](std::uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; };
    const std::uint64_t oldSize = oldContentOf(s).size();
    const std::uint64_t newSize = s.output->contents.size();
    const std::uint64_t copies = record_.fd.valid() ? blocks(oldSize) + blocks(newSize) : 0;
    if (error == 0) {
      const std::uint64_t growth = blocks(newSize) > blocks(oldSize) ? blocks(newSize) - blocks(oldSize) : 0;
      if (free < growth + copies) error = ENOSPC;
    }
    if (error != 0) fail(error, s);
    s.place.newBytes = &s.output->contents;
    s.place.oldBytes = &oldContentOf(s);
    if (!record_.fd.valid()) return;
    for (const char* tag : {kNewTag, kOldTag}) {
      FileHandle copy;
      error = createNamedTemporary(s, copy, tag);
      if (error == EACCES || error == EPERM) break;  // a directory that takes no new name
      if (error == 0) error = writeSynced(s, copy, tag == kNewTag ? s.output->contents : oldContentOf(s), nullptr);
      if (copy.valid()) {
        const int closed = fs_.closeFile(copy);
        if (error == 0) error = closed;
      }
      if (error != 0) fail(error, s);
    }
  }

  // Gives the old file its second name; called with the signals held.
  // `early`: before the commit holds them, so the name is registered for
  // removal by a signal's handler, as a temporary is.
  int makeBackup(Staged& s, bool early = false) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const int error = fs_.linkFile(s.dir(), s.name(), s.step.backup);
      if (error == 0) {
        s.backupMade = true;
        if (early) s.backupSlot = registerForCleanup(s.dir(), s.step.backup.c_str());
      }
      if (error != EEXIST) return error;
      renameChosen(s, kOldTag);
    }
    return EEXIST;
  }

  FileSystem& fs_;
  const RecordPlace* recordDirectory_;
  std::vector<Staged> staged_;
  bool inOrder_ = false;
  RecordFile record_;
  int recordSlot_ = -1;
  bool committed_ = false;  // the record says "finish"
  std::vector<OutputFile>& outputs_;
  bool carried_ = false;         // the record is the data file's temporary's
  bool carriedRefused_ = false;  // it could not be: a record file is kept
  std::string carriedBytes_;     // the carried record as written
  std::vector<FileHandle> warnedDirectories_;
};

}  // namespace

std::vector<std::string> commitOutputs(FileSystem& fs, std::vector<OutputFile>& outputs,
                                       const RecordPlace* recordDirectory) {
  Commit commit(fs, outputs, recordDirectory);
  std::vector<std::string> warnings;
  commit.declareIntent(warnings);
  if (!commit.prepareAll()) {
    // The record cannot ride on the data file: it is kept in a file.
    commit.declareIntent(warnings);
    if (!commit.prepareAll()) throw RunFailure("writing the commit record: no way to keep it");
  }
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

bool removeStaleTemporaries(FileSystem& fs, const OpenDirectory& directory, const std::vector<std::string>& names,
                            const std::vector<std::string>* listedNames) {
  if (!directory.readable()) return false;
  std::vector<std::string> entries;
  if (listedNames == nullptr && fs.listDirectory(directory.fd(), entries) != 0) return false;
  bool removed = false;
  for (const std::string& entry : listedNames != nullptr ? *listedNames : entries) {
    for (const std::string& name : names) {
      if (isOwnTemporary(entry, name)) {
        // A name of the pattern that another user made is not this user's
        // leftover: it is left for its owner, whatever this user may remove.
        FileStatus status;
        if (fs.statAt(directory.fd(), entry, status) == 0 && status.owner == effectiveUserId()) {
          removed = fs.removeFile(directory.fd(), entry) == 0 || removed;
        }
        break;
      }
    }
  }
  return removed;
}

}  // namespace quorvex
