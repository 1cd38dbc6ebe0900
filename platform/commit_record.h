#pragma once
// The recovery rule of a commit, stated once.
//
// Before a commit makes any name, it creates a small record in the game's
// directory, ".quorvex-commit", that names every file the commit may make:
// each output's temporary (its new content) and old copy, in whatever
// directory the output lies. The record goes through three stages, each
// kept apart so that a later one cut short by a crash leaves the earlier
// one whole: where the file system keeps extended attributes, each stage is
// an attribute of its own of that file (never rewritten); elsewhere the
// file's data, written beside it and renamed over it. Each stage is on the
// disk before what follows it is done: by a sync, unless the file system is
// known to keep its changes in order (FileSystem::keepsChangesInOrder).
// - no complete record: nothing was made but, perhaps, the record itself;
// - "intent": some names may have been made, no target was touched: the
//   next run removes every name the record lists;
// - "finish", the commit point (every new content and every name is on the
//   disk): the next run finishes the renames and in-place writes and removes
//   the old copies; where a step cannot be finished (a target that refuses
//   the rename), the record is first given its "undo" stage;
// - "undo": the old files are put back from their old copies and the
//   temporaries removed; where one cannot be put back, every other one
//   still is and the record stays for a later run.
// Every step is safe to repeat, so a crash during the recovery itself is
// recovered the same way. The record goes only once every directory the
// commit touched is on the disk.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_location.h"
#include "platform/file_system.h"

namespace quorvex {

inline constexpr const char* kCommitRecordName = ".quorvex-commit";
// Where the record is data: a later stage is written here, then renamed over it.
inline constexpr const char* kCommitRecordNextName = ".quorvex-commit.next";

enum class StepKind : char {
  kReplace = 'R',   // the temporary is renamed over the target; the old file keeps a second name
  kExchange = 'X',  // no second name could be made: the temporary and the target swap names
  kInPlace = 'I',   // the target is overwritten; temporary and old copy are separate files
  kDelete = 'D',    // the target is renamed to its old name, then removed
};

// One file of a commit as the record keeps it.
struct CommitStep {
  StepKind kind = StepKind::kReplace;
  std::string path;       // from the game's directory, as given (kDelete: a name in it)
  std::string temporary;  // in the target's directory; empty for kDelete
  std::string backup;     // the old file's second name or copy; empty when there was none
  FileId newInode = 0;    // of the temporary
  FileId oldInode = 0;    // of the target before the commit, 0 when absent
};

enum class RecordStage { kIntent, kFinish, kUndo };

struct CommitRecord {
  RecordStage stage = RecordStage::kFinish;
  std::vector<CommitStep> steps;
};

// The record file a run keeps open while it commits.
struct RecordFile {
  int fd = -1;
  bool asData = false;  // the file system keeps no extended attributes
};

// Where a step acts: the target's directory and name, and (for a commit in
// progress) the contents held in memory, which spare reading the copies.
struct StepPlace {
  int directory = -1;
  std::string name;
  const std::string* newBytes = nullptr;
  const std::string* oldBytes = nullptr;
};

std::string encodeCommitRecord(const CommitRecord& record);
// Nothing when the bytes are not one whole record (a record cut short by a crash).
std::optional<CommitRecord> decodeCommitRecord(const std::string& bytes);

// Creates the game directory's record with its first stage `record` and
// keeps it open in `file`. `refused`, when given, tells whether the
// directory refused the new name. The caller makes it durable (syncRecord).
[[nodiscard]] int createCommitRecord(FileSystem& fs, int directory, const CommitRecord& record, RecordFile& file,
                                     bool* refused = nullptr);
// Opens the record a run found, for recordStage.
[[nodiscard]] int openCommitRecord(FileSystem& fs, int directory, RecordFile& file);
// Adds the later stage `record` (or, for an intent, its new names).
[[nodiscard]] int recordStage(FileSystem& fs, int directory, RecordFile& file, const CommitRecord& record);
// Puts a later stage on the disk: the file, or where the stage was renamed
// into place, the directory.
[[nodiscard]] int syncRecord(FileSystem& fs, int directory, const RecordFile& file);

// Writes `bytes` at offset 0 in runs of 4 KiB blocks that differ from
// `before` (taken as zeros where it is shorter), so that an all-zero block
// of a new file stays a hole and a block that did not change is not written
// again. `writtenTo`, when given, receives the end of the last run written.
[[nodiscard]] int writeChangedBlocks(FileSystem& fs, int fd, std::string_view bytes, std::string_view before,
                                     std::size_t* writtenTo = nullptr);

// Takes one step forward (the old file stays reachable), back (removing
// what the commit added), or, once every step is forward and synced,
// removes the old copies. Each is safe to repeat after a crash.
[[nodiscard]] int advanceStep(FileSystem& fs, const CommitStep& step, const StepPlace& place);
[[nodiscard]] int undoStep(FileSystem& fs, const CommitStep& step, const StepPlace& place);
[[nodiscard]] int cleanUpStep(FileSystem& fs, const CommitStep& step, const StepPlace& place);

// What a run finds in the game's directory.
// kCutShort: no whole record; kAbandoned: an intent, no target touched;
// kUnfinished: past the commit point.
enum class RecordState { kNone, kCutShort, kAbandoned, kUnfinished };
[[nodiscard]] int inspectCommitRecord(FileSystem& fs, int directory, RecordState& state,
                                      CommitRecord* record = nullptr);

// Recovers an unfinished commit in the game's directory `directory`
// according to the rule above; returns the line that says what was done, or
// nothing when there was nothing to recover. Throws RunFailure when the
// commit can be neither finished nor undone.
// REQUIRES: the caller holds the exclusive lock.
std::optional<std::string> recoverUnfinishedCommit(FileSystem& fs, const DirectoryRef& directory,
                                                   const std::string& shownDirectory);

// The refusal of a dry run or a check that finds an unfinished commit.
std::string unfinishedCommitText(const std::string& shownDirectory);

}  // namespace quorvex
