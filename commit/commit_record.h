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
// data of a file of its own (kCommitRecordNames). Each stage is on the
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
//
// The record's bytes (version 2; numbers in decimal, text fields as
// "LENGTH:BYTES\n"):
//   quorvex commit record 2\n
//   intent\n, finish\n or undo\n
//   for each step:
//     KIND NEWINODE OLDDEVICE OLDINODE DIRDEVICE DIRINODE\n
//     the fields path, temporary and backup
//   end CHECKSUM\n      (16 hexadecimal digits)
// The checksum finds a record cut short or damaged on disk; anyone can
// compute it, so it proves nothing about who wrote the record. What a
// record may name is confined (decodeCommitRecord): a path without "." or
// ".." parts, absolute only for an extra output's own directory (a file to
// delete is a plain name in the game's directory); a temporary ".NAME.new-"
// and a backup ".NAME.old-" followed by six letters or digits, plain names
// beside their target. Recovery takes no step before every file is found
// as the record describes it: each target's directory by its inode (its
// device number may differ after a power cut: what lay on the directory's
// file system must lie on it now), the target as its old file, its new one or (where there was none)
// absent, its temporary and backup as the files the commit made. Who wrote
// the record is proven by the file itself (commit/commit_record_trust.h).
//
// A commit of the game's own files alone (each an existing or new file of
// the directory itself, owned by the user running and writable by no one
// else, on a file system that keeps extended attributes) needs no record
// file: what a crash may leave of it is of the names the next run removes
// anyway (removeStaleTemporaries). Its record is the "finish" attribute of
// the temporary of the data file, ".obdata.dat.new-commit", set before that
// file is synced, and after the rename the attribute of obdata.dat itself
// until the run removes it, in a short form where it fits one
// (commit/carried_record.h). A carried record found while no target is new
// is abandoned; one whose every file is new already is only removed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_location.h"
#include "platform/file_system.h"

namespace quorvex {

inline constexpr const char* kCommitRecordName = ".quorvex-commit";
// Where the record is data, each later stage is a file of its own (the
// first is .quorvex-commit itself): none is renamed over another, so that
// no stage's file can lose its name to a rename the disk kept only half of.
inline constexpr const char* kCommitRecordNextName = ".quorvex-commit.next";  // "finish"
inline constexpr const char* kCommitRecordUndoName = ".quorvex-commit.undo";
inline constexpr const char* kCommitRecordNames[] = {kCommitRecordName, kCommitRecordNextName, kCommitRecordUndoName};
// The file a record may ride on, always the commit's last, and the
// temporary that carries the record before its rename.
inline constexpr const char* kRecordCarrierName = "obdata.dat";
inline constexpr const char* kRecordCarrierTemporary = ".obdata.dat.new-commit";

enum class StepKind : char {
  kReplace = 'R',   // the temporary is renamed over the target; the old file keeps a second name
  kExchange = 'X',  // no second name could be made: the temporary and the target swap names
  kInPlace = 'I',   // the target is overwritten; temporary and old copy are separate files
  kDelete = 'D',    // the target is renamed to its old name, then removed
};

// One file of a commit as the record keeps it.
struct CommitStep {
  StepKind kind = StepKind::kReplace;
  std::string path;        // from the game's directory, as given (kDelete: a name in it)
  std::string temporary;   // in the target's directory; empty for kDelete
  std::string backup;      // the old file's second name or copy; empty when there was none
  FileId newInode = 0;     // of the temporary
  DeviceId oldDevice = 0;  // of the target before the commit
  FileId oldInode = 0;     // of the target before the commit, 0 when absent
  // The directory the target was found in: recovery acts only where it
  // finds this directory again.
  DeviceId directoryDevice = 0;
  FileId directoryInode = 0;
};

enum class RecordStage { kIntent, kFinish, kUndo };

struct CommitRecord {
  RecordStage stage = RecordStage::kFinish;
  std::vector<CommitStep> steps;
  // Where it was found, when a file of the commit carries it (not encoded).
  std::string carriedBy = {};
};

// The record file a run keeps open while it commits.
struct RecordFile {
  FileHandle fd;
  bool asData = false;   // the file system keeps no extended attributes
  bool carried = false;  // fd is the data file's temporary (kRecordCarrierTemporary)
};

// Where a step acts: the target's directory and name, and (for a commit in
// progress) the contents held in memory, which spare reading the copies.
struct StepPlace {
  FileHandle directory;
  std::string name;
  const std::string* newBytes = nullptr;
  const std::string* oldBytes = nullptr;
};

std::string encodeCommitRecord(const CommitRecord& record);
// The check against damage that a record's bytes end with.
std::uint64_t commitRecordChecksum(std::string_view bytes);
// Nothing when the bytes are not one whole record (a record cut short by a
// crash), or when a whole record names what no commit writes (an unknown
// version, a name outside the rule above): then `damage`, when given, says
// what.
std::optional<CommitRecord> decodeCommitRecord(const std::string& bytes, std::string* damage = nullptr);

// The path a step keeps for the file `label` (as the run was given it),
// found at `target`: the label where it obeys the rule above, else the
// absolute path of the target's directory and its name there, where the
// system tells it (else the label, which recovery refuses as damaged).
std::string recordedPath(FileSystem& fs, const std::string& label, const FileLocation& target);

// Whether `entry` is a temporary (tag ".new-") or backup (".old-") name the
// commit makes beside the file `name`.
inline constexpr const char* kTemporaryTag = ".new-";
inline constexpr const char* kBackupTag = ".old-";
bool isCommitSideName(const std::string& entry, const std::string& name, const char* tag);

// Creates the game directory's record with its first stage `record` and
// keeps it open in `file`. `refused`, when given, tells whether the
// directory refused the new name. The caller makes it durable (syncRecord).
[[nodiscard]] int createCommitRecord(FileSystem& fs, FileHandle directory, const CommitRecord& record, RecordFile& file,
                                     bool* refused = nullptr);
// Opens the record a run found, for recordStage.
[[nodiscard]] int openCommitRecord(FileSystem& fs, FileHandle directory, RecordFile& file);
// Adds the later stage `record` (or, for an intent, its new names).
[[nodiscard]] int recordStage(FileSystem& fs, FileHandle directory, RecordFile& file, const CommitRecord& record);
// Puts a later stage on the disk: the file, or where the stage was renamed
// into place, the directory.
[[nodiscard]] int syncRecord(FileSystem& fs, FileHandle directory, const RecordFile& file);
// Takes a carried record off the open file that carries it.
[[nodiscard]] int removeCarriedRecord(FileSystem& fs, FileHandle fd);

// Writes `bytes` at offset 0 in runs of 4 KiB blocks that differ from
// `before` (taken as zeros where it is shorter), so that an all-zero block
// of a new file stays a hole and a block that did not change is not written
// again. `writtenTo`, when given, receives the end of the last run written.
[[nodiscard]] int writeChangedBlocks(FileSystem& fs, FileHandle fd, std::string_view bytes, std::string_view before,
                                     std::size_t* writtenTo = nullptr);

// Takes one step forward (the old file stays reachable), back (removing
// what the commit added), or, once every step is forward and synced,
// removes the old copies. Each is safe to repeat after a crash.
[[nodiscard]] int advanceStep(FileSystem& fs, const CommitStep& step, const StepPlace& place);
[[nodiscard]] int undoStep(FileSystem& fs, const CommitStep& step, const StepPlace& place);
// `afterCrash`: a recovery's, where a rename may have left both its names.
[[nodiscard]] int cleanUpStep(FileSystem& fs, const CommitStep& step, const StepPlace& place, bool afterCrash);

// What a run finds in the game's directory. kCutShort: no whole record;
// kAbandoned: an intent, no target touched; kUnfinished: past the commit
// point. kRefused: a ".quorvex-commit" (or ".next") that is not provably
// this user's own record, or a record that is damaged; `problem` then says
// which file and what is wrong, and nothing may be done with it.
enum class RecordState { kNone, kCutShort, kAbandoned, kUnfinished, kRefused };
// What the caller knows of the game's directory already, which spares
// asking the system again: its status, its names as listed just before (a
// name not among them is not looked for), and the data file it holds open
// for reading with that file's status (the file the name kRecordCarrierName
// led to when the caller opened it).
struct KnownDirectory {
  const FileStatus* status = nullptr;
  const std::vector<std::string>* names = nullptr;
  FileHandle dataFile = {};
  const FileStatus* dataStatus = nullptr;
};
[[nodiscard]] int inspectCommitRecord(FileSystem& fs, FileHandle directory, RecordState& state,
                                      CommitRecord* record = nullptr, std::string* problem = nullptr,
                                      const KnownDirectory& known = {});

// As inspectCommitRecord, and an unfinished record is matched with the
// files it names as recovery matches them before its first step: one that
// does not fit them is kRefused too. For a dry run and a check, which say
// what a run would do.
[[nodiscard]] int inspectCommitRecordFiles(FileSystem& fs, const DirectoryRef& directory,
                                           const std::string& shownDirectory, RecordState& state, std::string& problem);

// Recovers an unfinished commit in the game's directory `directory`
// according to the rule above; returns the line that says what was done, or
// nothing when there was nothing to recover. Throws RunFailure when the
// commit can be neither finished nor undone. `known`: what the caller
// knows of the directory (its status is asked of `directory` itself).
// REQUIRES: the caller holds the exclusive lock.
std::optional<std::string> recoverUnfinishedCommit(FileSystem& fs, const DirectoryRef& directory,
                                                   const std::string& shownDirectory, KnownDirectory known = {});

// The refusal of a dry run or a check that finds an unfinished commit.
std::string unfinishedCommitText(const std::string& shownDirectory);

// The refusal of every run that finds a record it may not act on: the
// problem, then what to do.
std::string refusedRecordText(const std::string& shownDirectory, const std::string& problem);

}  // namespace quorvex
