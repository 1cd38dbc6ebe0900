/*
 * Keeps a commit of several files recoverable when a run is stopped in the middle. The steps are
 * written to a record with the inodes and names needed to redo or reverse them, under a stage:
 * intent, finish or undo. The step functions look at what is on disk before they act, so a step
 * already done can be run again. recoverUnfinishedCommit reads the record, clears up an abandoned
 * commit, finishes a decided one or, if a step fails, undoes it, and removes the record last,
 * since another try depends on it.
 */
#include "platform/commit_record.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/run_failure.h"

namespace quorvex {
namespace {

constexpr const char* kHeader = "quorvex commit record 1\n";
// Where the record is kept as extended attributes of an empty file: one
// for each stage, so that a stage cut short leaves the one before.
constexpr const char* kStageAttributes[] = {"user.quorvex.intent", "user.quorvex.commit", "user.quorvex.undo"};
// Indexed by the value of RecordStage, as kStageAttributes is, and decodeCommitRecord turns the
// index back into the stage, so the order must stay that of the enum.
constexpr const char* kStageWords[] = {"intent\n", "finish\n", "undo\n"};

const char* attributeOf(RecordStage stage) { return kStageAttributes[static_cast<int>(stage)]; }
constexpr std::size_t kBlock = 4096;
// Bounds the size of a record that inspectCommitRecord will read, 1 MiB, and keeps the length in
// readField from overflowing.
constexpr std::uint64_t kRecordLimit = std::uint64_t{1} << 20;

// 64-bit FNV-1a, the product wrapping at 2^64. The cast makes bytes above 127 count the same
// whether char is signed or not.
std::uint64_t checksumOf(const std::string& bytes) {
  std::uint64_t state = 0xcbf29ce484222325ULL;
  for (const char c : bytes) state = (state ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return state;
}

// Reads a field "LENGTH:BYTES\n" at `at`.
bool readField(const std::string& bytes, std::size_t& at, std::string& field) {
  // For "5:a.dat\n" at 0 the colon is at 1, the text takes 2 to 6, the line end is at 7 and `at`
  // moves to 8. The length in front lets a path hold colons or line ends. On failure `at` stays
  // put.
  const std::size_t colon = bytes.find(':', at);
  if (colon == std::string::npos || colon == at) return false;
  std::uint64_t length = 0;
  for (std::size_t i = at; i < colon; ++i) {
    // Testing before the multiplication keeps the length below about 10.5 million, far from
    // overflow.
    if (bytes[i] < '0' || bytes[i] > '9' || length > kRecordLimit) return false;
    length = length * 10 + static_cast<std::uint64_t>(bytes[i] - '0');
  }
  if (colon + 1 + length >= bytes.size() || bytes[colon + 1 + length] != '\n') return false;
  field = bytes.substr(colon + 1, length);
  at = colon + 2 + length;
  return true;
}

// Takes decimal digits up to the character `end` and moves `at` past it. An empty number or any
// other character is a failure.
bool readNumber(const std::string& bytes, std::size_t& at, char end, std::uint64_t& value) {
  const std::size_t stop = bytes.find(end, at);
  if (stop == std::string::npos || stop == at) return false;
  value = 0;
  for (std::size_t i = at; i < stop; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(bytes[i] - '0');
  }
  at = stop + 1;
  return true;
}

// The kinds as encodeCommitRecord writes them, one character each; decodeCommitRecord checks this
// before it casts the character to StepKind.
bool isKind(char c) { return c == 'R' || c == 'X' || c == 'I' || c == 'D'; }

// A name that is empty or already gone counts as removed, so a removal can be repeated after a
// stop.
int removeIfThere(FileSystem& fs, int directory, const std::string& name) {
  if (name.empty()) return 0;
  const int error = fs.removeFile(directory, name);
  return error == ENOENT ? 0 : error;
}

// The status of `name`; `exists` false when there is none.
int statIfThere(FileSystem& fs, int directory, const std::string& name, bool& exists, FileStatus& status) {
  const int error = fs.statAt(directory, name, status);
  exists = error == 0;
  return error == ENOENT ? 0 : error;
}

int readNamed(FileSystem& fs, int directory, const std::string& name, std::string& bytes) {
  FileStatus status;
  if (const int error = fs.statAt(directory, name, status)) return error;
  int fd = -1;
  if (const int error = fs.openFile(directory, name, O_RDONLY, fd)) return error;
  int error = fs.clearNonBlocking(fd);
  if (error == 0) error = readWhole(fs, fd, status.size, bytes);
  fs.release(fd);
  return error;
}

// The record's latest whole stage: its data, or, in an empty file, the
// last of its attributes that is whole (none when none reached the disk).
int readRecord(FileSystem& fs, int directory, const FileStatus& status, std::optional<CommitRecord>& record) {
  record.reset();
  std::string bytes;
  // An empty file has its stages in attributes; one with content holds a single stage as data.
  // Data that does not decode still returns 0, without a record, and inspectCommitRecord reports
  // that as cut short.
  if (status.size > 0) {
    if (const int error = readNamed(fs, directory, kCommitRecordName, bytes)) return error;
    record = decodeCommitRecord(bytes);
    return 0;
  }
  int fd = -1;
  if (const int error = fs.openFile(directory, kCommitRecordName, O_RDONLY, fd)) return error;
  int error = 0;
  // From undo back to intent, the first whole stage wins. A later stage that is missing or damaged
  // is passed over for the one before it.
  for (int stage = 2; stage >= 0 && !record && error == 0; --stage) {
    error = fs.readAttribute(fd, kStageAttributes[stage], bytes);
    if (error == ENOENT) {
      error = 0;
      continue;
    }
    record = decodeCommitRecord(bytes);
    if (record && static_cast<int>(record->stage) != stage) record.reset();  // a stage under another's name
  }
  fs.release(fd);
  return error;
}

// Overwrites the target (the file `inode`) with `bytes` and syncs it. Only
// the blocks that differ from `other` (or, without it, from what the file
// now holds) are written: a file that holds old and new parts, block by
// block, gets each part right.
int overwrite(FileSystem& fs, int directory, const std::string& name, FileId inode, const std::string& bytes,
              const std::string* other) {
  int fd = -1;
  if (const int error = fs.openFile(directory, name, O_RDWR, fd)) return error;
  FileStatus status;
  int error = fs.statOpen(fd, status);
  if (error == 0 && status.inode != inode) error = ESTALE;  // not the file the commit wrote
  if (error == 0) error = fs.clearNonBlocking(fd);
  std::string now;
  if (error == 0 && other == nullptr) {
    error = readWhole(fs, fd, status.size, now);
    other = &now;
  }
  if (error == 0) error = writeChangedBlocks(fs, fd, bytes, *other);
  // Zeros past the old end count as unchanged and may not have been written, and shorter contents
  // leave an old tail, so the length is set in a step of its own, before the sync.
  if (error == 0) error = fs.resize(fd, bytes.size());
  if (error == 0) error = fs.syncFile(fd);
  // The close's own error is passed on; after an earlier failure that first error is returned
  // instead.
  if (error == 0) return fs.closeFile(fd);
  fs.release(fd);
  return error;
}

// Writes the bytes of a file in place from memory or from its copy `copy`.
int writeInPlace(FileSystem& fs, const CommitStep& step, const StepPlace& place, const std::string* held,
                 const std::string* other, const std::string& copy) {
  std::string read;
  // Recovery puts no bytes in the place, so they come from the copy on disk. How much of the
  // target is new is then unknown, and overwrite compares with the file itself.
  if (held == nullptr) {
    const int error = readNamed(fs, place.directory, copy, read);
    if (error == ENOENT) return 0;  // the copy goes only after the target was written
    if (error != 0) return error;
    held = &read;
    other = nullptr;
  }
  // Writing in place keeps the inode, so the target must still have the old one.
  return overwrite(fs, place.directory, place.name, step.oldInode, *held, other);
}

}  // namespace

// `writtenTo` is updated after each write that succeeds, so after a failure it tells where the
// last whole write ended. It is left alone when nothing is written.
int writeChangedBlocks(FileSystem& fs, int fd, std::string_view bytes, std::string_view before,
                       std::size_t* writtenTo) {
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
    // Neighbouring changed blocks go out in one write. With 10000 bytes whose second and third
    // blocks differ, start is 4096, end grows to 12288 and is cut to 10000: one write of 5904
    // bytes.
    std::size_t end = start + kBlock;
    while (end < bytes.size() && blockDiffers(end)) end += kBlock;
    end = std::min(end, bytes.size());
    if (const int error = fs.writeAt(fd, bytes.substr(start, end - start), start)) return error;
    if (writtenTo != nullptr) *writtenTo = end;
    start = end;
  }
  return 0;
}

// A step is its kind, new inode and old inode on one line, then three fields with their length in
// front: the path a.dat becomes "5:a.dat", an empty backup "0:". decodeCommitRecord must read them
// in this same order.
std::string encodeCommitRecord(const CommitRecord& record) {
  std::string bytes = kHeader;
  bytes += kStageWords[static_cast<int>(record.stage)];
  for (const CommitStep& step : record.steps) {
    bytes += static_cast<char>(step.kind);
    bytes += ' ' + std::to_string(step.newInode) + ' ' + std::to_string(step.oldInode) + '\n';
    for (const std::string* field : {&step.path, &step.temporary, &step.backup}) {
      bytes += std::to_string(field->size()) + ':' + *field + '\n';
    }
  }
  char sum[32];
  // The checksum covers every byte before this line. The line itself is 21 bytes long: "end ", 16
  // hex digits and the line end.
  std::snprintf(sum, sizeof sum, "end %016llx\n", static_cast<unsigned long long>(checksumOf(bytes)));
  return bytes + sum;
}

std::optional<CommitRecord> decodeCommitRecord(const std::string& bytes) {
  // Searched from the back, since a path may hold the same letters. Exactly 21 bytes must be left
  // from there, so a record cut short or with something added is refused.
  const std::size_t end = bytes.rfind("end ");
  if (end == std::string::npos || bytes.size() != end + 21 || bytes.back() != '\n') return std::nullopt;
  char sum[32];
  std::snprintf(sum, sizeof sum, "end %016llx\n", static_cast<unsigned long long>(checksumOf(bytes.substr(0, end))));
  // Compared before any step is parsed, so a damaged record yields nothing rather than some of its
  // steps.
  if (bytes.compare(end, std::string::npos, sum) != 0) return std::nullopt;
  const std::string header = kHeader;
  if (bytes.compare(0, header.size(), header) != 0) return std::nullopt;
  std::size_t at = header.size();
  CommitRecord record;
  bool known = false;
  for (int stage = 0; stage < 3 && !known; ++stage) {
    const std::string word = kStageWords[stage];
    if (bytes.compare(at, word.size(), word) != 0) continue;
    record.stage = static_cast<RecordStage>(stage);
    at += word.size();
    known = true;
  }
  if (!known) return std::nullopt;
  // Runs up to the checksum line; a record without steps is valid. One malformed step refuses the
  // whole record.
  while (at < end) {
    CommitStep step;
    if (!isKind(bytes[at]) || at + 1 >= end || bytes[at + 1] != ' ') return std::nullopt;
    step.kind = static_cast<StepKind>(bytes[at]);
    at += 2;
    std::uint64_t newInode = 0;
    std::uint64_t oldInode = 0;
    if (!readNumber(bytes, at, ' ', newInode) || !readNumber(bytes, at, '\n', oldInode)) return std::nullopt;
    step.newInode = static_cast<FileId>(newInode);
    step.oldInode = static_cast<FileId>(oldInode);
    for (std::string* field : {&step.path, &step.temporary, &step.backup}) {
      if (!readField(bytes, at, *field)) return std::nullopt;
    }
    record.steps.push_back(std::move(step));
  }
  return record;
}

int createCommitRecord(FileSystem& fs, int directory, const CommitRecord& record, RecordFile& file, bool* refused) {
  file = RecordFile{};
  if (const int error = fs.createNamed(directory, kCommitRecordName, file.fd)) {
    // Lets a caller tell a directory that refuses the new file from other errors. Once the file
    // has been created it is not touched.
    if (refused != nullptr) *refused = error == EACCES || error == EPERM;
    return error;
  }
  const std::string bytes = encodeCommitRecord(record);
  int error = fs.setAttribute(file.fd, attributeOf(record.stage), bytes);
  // A file system without extended attributes gets the record as file content, and asData tells
  // recordStage and syncRecord so.
  if (error == ENOTSUP) {
    file.asData = true;
    error = fs.writeAt(file.fd, bytes, 0);
  }
  // A record without its first stage is of no use, so its descriptor and name are both given up.
  if (error != 0) {
    fs.release(file.fd);
    file.fd = -1;
    bestEffort(fs.removeFile(directory, kCommitRecordName));
  }
  return error;
}

int openCommitRecord(FileSystem& fs, int directory, RecordFile& file) {
  file = RecordFile{};
  FileStatus status;
  if (const int error = fs.statAt(directory, kCommitRecordName, status)) return error;
  file.asData = status.size > 0;
  return fs.openFile(directory, kCommitRecordName, O_RDONLY, file.fd);
}

int recordStage(FileSystem& fs, int directory, RecordFile& file, const CommitRecord& record) {
  const std::string bytes = encodeCommitRecord(record);
  // Each stage has its own attribute, so the earlier one stays readable while this one is written.
  if (!file.asData) return fs.setAttribute(file.fd, attributeOf(record.stage), bytes);
  // As data, a stage is written whole beside the record and synced, and
  // only then takes its place.
  if (const int error = removeIfThere(fs, directory, kCommitRecordNextName)) return error;
  int fd = -1;
  if (const int error = fs.createNamed(directory, kCommitRecordNextName, fd)) return error;
  int error = fs.writeAt(fd, bytes, 0);
  if (error == 0) error = fs.syncFile(fd);
  if (error == 0) {
    error = fs.closeFile(fd);
  } else {
    fs.release(fd);
  }
  // Up to this rename the earlier stage stands under the record's name; if anything fails, it
  // remains in force and the file beside it is removed.
  if (error == 0) error = fs.renameFile(directory, kCommitRecordNextName, kCommitRecordName);
  if (error != 0) bestEffort(fs.removeFile(directory, kCommitRecordNextName));
  return error;
}

// For data, recordStage has synced the bytes and what remains is the rename, which belongs to the
// directory. Attributes belong to the file.
int syncRecord(FileSystem& fs, int directory, const RecordFile& file) {
  return file.asData ? fs.syncDirectory(directory) : fs.syncFile(file.fd);
}

int advanceStep(FileSystem& fs, const CommitStep& step, const StepPlace& place) {
  bool exists = false;
  FileStatus target;
  if (const int error = statIfThere(fs, place.directory, place.name, exists, target)) return error;
  // The inode tells whether the new file is already in place. Without this test a repeated
  // exchange would bring the old file back.
  const bool isNew = exists && target.inode == step.newInode;
  switch (step.kind) {
    case StepKind::kReplace:
      return isNew ? 0 : fs.renameFile(place.directory, step.temporary, place.name);
    case StepKind::kExchange:
      return isNew ? 0 : fs.exchangeFiles(place.directory, step.temporary, place.name);
    case StepKind::kInPlace:
      // The inode stays the same here and cannot tell whether the write was done, so the write is
      // simply repeated.
      return writeInPlace(fs, step, place, place.newBytes, place.oldBytes, step.temporary);
    case StepKind::kDelete:
      // A target that is gone, or is now another file, is left as it is.
      return exists && target.inode == step.oldInode ? fs.renameFile(place.directory, place.name, step.backup) : 0;
  }
  return EINVAL;
}

int cleanUpStep(FileSystem& fs, const CommitStep& step, const StepPlace& place) {
  // After a swap the temporary's name holds the old file.
  const bool temporaryLeft = step.kind == StepKind::kExchange || step.kind == StepKind::kInPlace;
  // A replace has used up its temporary in the rename; an in-place write still has the copy of its
  // new bytes.
  const int error = temporaryLeft ? removeIfThere(fs, place.directory, step.temporary) : 0;
  const int backupError = step.kind == StepKind::kExchange ? 0 : removeIfThere(fs, place.directory, step.backup);
  // Both removals are tried before an error is reported.
  return error != 0 ? error : backupError;
}

int undoStep(FileSystem& fs, const CommitStep& step, const StepPlace& place) {
  bool exists = false;
  FileStatus target;
  if (const int error = statIfThere(fs, place.directory, place.name, exists, target)) return error;
  const bool isNew = exists && target.inode == step.newInode;
  switch (step.kind) {
    case StepKind::kReplace:
      if (isNew) {
        // Without a backup name there is no old file to put back, so the new one is removed.
        const int error = step.backup.empty() ? fs.removeFile(place.directory, place.name)
                                              : fs.renameFile(place.directory, step.backup, place.name);
        if (error != 0) return error;
      }
      // Renaming a second name over the first does nothing: it is removed.
      if (const int error = removeIfThere(fs, place.directory, step.backup)) return error;
      return removeIfThere(fs, place.directory, step.temporary);
    case StepKind::kExchange:
      if (isNew) {
        // Swapping back leaves the new file under the temporary's name, for the removal below.
        if (const int error = fs.exchangeFiles(place.directory, step.temporary, place.name)) return error;
      }
      return removeIfThere(fs, place.directory, step.temporary);
    case StepKind::kInPlace:
      // The roles are reversed: the old bytes, or the backup, are written. Both copies go after
      // the target is written and synced, the backup last, because a missing backup is taken to
      // mean that the target is done.
      if (const int error = writeInPlace(fs, step, place, place.oldBytes, place.newBytes, step.backup)) return error;
      if (const int error = removeIfThere(fs, place.directory, step.temporary)) return error;
      return removeIfThere(fs, place.directory, step.backup);
    case StepKind::kDelete:
      // If the name is there, the old file was not moved away or an earlier undo has brought it
      // back, and no rename is needed.
      if (!exists) {
        if (const int error = fs.renameFile(place.directory, step.backup, place.name)) return error;
      }
      return removeIfThere(fs, place.directory, step.backup);
  }
  return EINVAL;
}

// kNone means neither file exists; kCutShort, just the file beside the record, or a record that is
// no regular file, too large or not whole; kAbandoned, a record at its intent; kUnfinished, one at
// finish or undo. `record` is filled in the last two cases.
int inspectCommitRecord(FileSystem& fs, int directory, RecordState& state, CommitRecord* record) {
  state = RecordState::kNone;
  FileStatus status;
  int error = fs.statAt(directory, kCommitRecordNextName, status);
  if (error != 0 && error != ENOENT) return error;
  const bool next = error == 0;
  error = fs.statAt(directory, kCommitRecordName, status);
  if (error == ENOENT) {
    if (next) state = RecordState::kCutShort;
    return 0;
  }
  if (error != 0) return error;
  state = RecordState::kCutShort;
  if (status.type != S_IFREG || status.size > kRecordLimit) return 0;
  std::optional<CommitRecord> decoded;
  if (const int readError = readRecord(fs, directory, status, decoded)) return readError;
  if (!decoded) return 0;
  state = decoded->stage == RecordStage::kIntent ? RecordState::kAbandoned : RecordState::kUnfinished;
  if (record != nullptr) *record = std::move(*decoded);
  return 0;
}

namespace {

// Syncs each directory of `locations` but the game's, once; the game's own
// is the caller's, last.
void syncOtherDirectories(FileSystem& fs, const FileStatus& game, const std::vector<FileLocation>& locations) {
  // Starting with the game's directory is what leaves it out. Directories are compared by their
  // status, not their path, so two paths to one of them sync it once.
  std::vector<FileStatus> synced{game};
  for (const FileLocation& location : locations) {
    if (!location.directory) continue;
    const auto same = [&](const FileStatus& d) { return d.sameFileAs(location.directoryStatus); };
    if (std::any_of(synced.begin(), synced.end(), same)) continue;
    synced.push_back(location.directoryStatus);
    bestEffort(fs.syncDirectory(location.directory->fd()));  // a failed sync is no reason to stop
  }
}

}  // namespace

// Returns a text when files were finished or put back, and nothing when there was no record or
// just leftovers to remove. A failure throws with the record still there, so the next run can try
// again.
std::optional<std::string> recoverUnfinishedCommit(FileSystem& fs, const DirectoryRef& directory,
                                                   const std::string& shownDirectory) {
  CommitRecord record;
  const int game = directory->fd();
  RecordState state = RecordState::kNone;
  if (const int error = inspectCommitRecord(fs, game, state, &record)) {
    failWithError(error, std::string("reading ") + kCommitRecordName);
  }
  if (state == RecordState::kNone) return std::nullopt;
  // This throws, so the code after a call to it runs only when there was no error.
  const auto failed = [&](int error, const std::string& what) {
    throw RunFailure(standardFailureText(error) + " (" + what + "); an earlier run's unfinished commit in " +
                     shownDirectory + " is kept in " + kCommitRecordName + " for the next run");
  };
  const auto removeRecord = [&] {
    // The record goes second: a stop between the two removals still leaves it for the next run.
    if (const int error = removeIfThere(fs, game, kCommitRecordNextName)) failed(error, "removing the commit record");
    if (const int error = removeIfThere(fs, game, kCommitRecordName)) failed(error, "removing the commit record");
    bestEffort(fs.syncDirectory(game));
  };
  // Cut short before its first stage: the record is all there is.
  if (state == RecordState::kCutShort) {
    removeRecord();
    return std::nullopt;
  }
  const bool abandoned = state == RecordState::kAbandoned;
  // Both run parallel to record.steps. `places` borrows its descriptors from the directories held
  // in `locations`, so the locations must live as long.
  std::vector<FileLocation> locations(record.steps.size());
  std::vector<StepPlace> places(record.steps.size());
  for (std::size_t i = 0; i < record.steps.size(); ++i) {
    const CommitStep& step = record.steps[i];
    int error = 0;
    // A delete names a file in the game's own directory, so its path serves as the name without a
    // search.
    if (step.kind == StepKind::kDelete) {
      locations[i].directory = directory;
      locations[i].name = step.path;
      error = fs.statOpen(game, locations[i].directoryStatus);
    } else {
      error = locateFile(fs, directory, shownDirectory, step.path, locations[i]);
    }
    // What an abandoned commit made where no file can be found any more
    // cannot be in the way of anything.
    if (error != 0 && abandoned) {
      // An empty location marks the step as given up; the removals and syncs below skip it.
      locations[i] = FileLocation{};
      continue;
    }
    if (error != 0) failed(error, "finding " + step.path);
    places[i].directory = locations[i].directory->fd();
    places[i].name = locations[i].name;
  }
  FileStatus gameStatus;
  if (const int error = fs.statOpen(game, gameStatus)) failed(error, "opening " + shownDirectory);
  if (abandoned) {
    // No target was touched: every name the commit may have made goes.
    for (std::size_t i = 0; i < record.steps.size(); ++i) {
      const CommitStep& step = record.steps[i];
      if (!locations[i].directory || step.kind == StepKind::kDelete) continue;
      if (const int error = removeIfThere(fs, places[i].directory, step.temporary))
        failed(error, "removing " + step.temporary);
      if (const int error = removeIfThere(fs, places[i].directory, step.backup))
        failed(error, "removing " + step.backup);
    }
    syncOtherDirectories(fs, gameStatus, locations);
    removeRecord();
    return std::nullopt;
  }
  // A record at the undo stage goes straight to the undoing, since an earlier run may already have
  // put back some files.
  bool finished = record.stage == RecordStage::kFinish;
  if (finished) {
    // Steps that the stopped run had done succeed again; the first that fails ends the attempt.
    for (std::size_t i = 0; i < record.steps.size() && finished; ++i) {
      finished = advanceStep(fs, record.steps[i], places[i]) == 0;
    }
    if (!finished) {
      // The change of course is recorded before any file is put back. Otherwise a stop during the
      // undo would make the next run try to finish a set that is half undone.
      record.stage = RecordStage::kUndo;
      RecordFile file;
      int error = openCommitRecord(fs, game, file);
      if (error == 0) error = recordStage(fs, game, file, record);
      // A directory that cannot be synced (mode 0333) is no reason to stop.
      if (error == 0) bestEffort(syncRecord(fs, game, file));
      // Released before the call to failed, which would throw past it.
      if (file.fd >= 0) fs.release(file.fd);
      if (error != 0) failed(error, "writing the commit record");
    }
  }
  if (!finished) {
    // Every file that can be put back is, whatever the others do, so that
    // the set is never left more mixed than the crash left it.
    int firstError = 0;
    std::string firstPath;
    // Last step first. For 3 steps i takes the values 2, 1, 0; the test comes before the
    // decrement, so the unsigned i does not wrap inside the loop.
    for (std::size_t i = record.steps.size(); i-- > 0;) {
      const int error = undoStep(fs, record.steps[i], places[i]);
      if (error != 0 && firstError == 0) {
        firstError = error;
        firstPath = record.steps[i].path;
      }
    }
    if (firstError != 0) failed(firstError, "putting back " + firstPath);
  }
  // The steps must be on disk before the record goes; the game's own
  // directory keeps its entries in order, so its sync comes last.
  syncOtherDirectories(fs, gameStatus, locations);
  // The old copies go only once the whole set is new; after an undo there is nothing to do here,
  // as undoStep removes its own leftovers.
  for (std::size_t i = 0; i < record.steps.size() && finished; ++i) {
    if (const int error = cleanUpStep(fs, record.steps[i], places[i]))
      failed(error, "finishing " + record.steps[i].path);
  }
  // The removals of the old copies reach the disk before the record goes.
  syncOtherDirectories(fs, gameStatus, locations);
  bestEffort(fs.syncDirectory(game));
  removeRecord();
  return std::string("An earlier run was stopped during its commit: ") +
         (finished ? "it is now finished (every file is the new one)." : "it is undone (every file is the old one).");
}

// Just builds the message; it neither looks for a record nor changes one.
std::string unfinishedCommitText(const std::string& shownDirectory) {
  return "an earlier run was stopped during its commit in " + shownDirectory +
         ", so its files may be part old and part new; a run of quorvex without --dry-run or --check completes it";
}

}  // namespace quorvex
