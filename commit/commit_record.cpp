#include "commit/commit_record.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commit/carried_record.h"
#include "commit/commit_record_trust.h"
#include "errors/run_failure.h"
#include "platform/system_error.h"

namespace quorvex {
namespace {

constexpr const char* kHeader = "quorvex commit record 2\n";
// Where the record is kept as extended attributes of an empty file: one
// for each stage, so that a stage cut short leaves the one before.
constexpr const char* kStageAttributes[] = {"user.quorvex.intent", "user.quorvex.commit", "user.quorvex.undo"};
constexpr const char* kStageWords[] = {"intent\n", "finish\n", "undo\n"};

const char* attributeOf(RecordStage stage) { return kStageAttributes[static_cast<int>(stage)]; }
constexpr std::size_t kBlock = 4096;
constexpr std::uint64_t kRecordLimit = std::uint64_t{1} << 20;
// The commit's temporary names: "." + at most kStemMax bytes of the
// target's name + tag + kSideSuffixLength letters or digits.
constexpr std::size_t kStemMax = 200;
constexpr std::size_t kSideSuffixLength = 6;
constexpr std::size_t kNameMax = 255;
constexpr std::size_t kPathMax = 4096;

std::uint64_t checksumOf(const std::string& bytes) { return commitRecordChecksum(bytes); }

// Reads a field "LENGTH:BYTES\n" at `at`.
bool readField(const std::string& bytes, std::size_t& at, std::string& field) {
  const std::size_t colon = bytes.find(':', at);
  if (colon == std::string::npos || colon == at) return false;
  std::uint64_t length = 0;
  for (std::size_t i = at; i < colon; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9' || length > kRecordLimit) return false;
    length = length * 10 + static_cast<std::uint64_t>(bytes[i] - '0');
  }
  if (colon + 1 + length >= bytes.size() || bytes[colon + 1 + length] != '\n') return false;
  field = bytes.substr(colon + 1, length);
  at = colon + 2 + length;
  return true;
}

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

bool isKind(char c) { return c == 'R' || c == 'X' || c == 'I' || c == 'D'; }

#if defined(_WIN32)
// A colon in a name there names a stream of a file, or a drive.
constexpr const char* kSeparators = "/\\";
constexpr const char* kNotInNames = "/\\:";
bool isAbsolute(const std::string& path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() >= 3 && path[1] == ':');
}
#else
constexpr const char* kSeparators = "/";
constexpr const char* kNotInNames = "/";
bool isAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }
#endif

// A name of one part: no separator, not "." or "..", no NUL.
bool isPlainName(const std::string& name) {
  return !name.empty() && name.size() <= kNameMax && name != "." && name != ".." &&
         name.find_first_of(kNotInNames) == std::string::npos && name.find('\0') == std::string::npos;
}

// A path of plain names; absolute where `absoluteAllowed`.
bool isConfinedPath(const std::string& path, bool absoluteAllowed) {
  if (path.empty() || path.size() > kPathMax || path.find('\0') != std::string::npos) return false;
  std::size_t at = 0;
  if (isAbsolute(path)) {
    if (!absoluteAllowed) return false;
#if defined(_WIN32)
    if (path[1] == ':') at = 2;
#endif
    if (at >= path.size() || std::strchr(kSeparators, path[at]) == nullptr) return false;
    ++at;
  }
  for (;;) {
    const std::size_t stop = path.find_first_of(kSeparators, at);
    if (!isPlainName(path.substr(at, stop == std::string::npos ? std::string::npos : stop - at))) return false;
    if (stop == std::string::npos) return true;
    at = stop + 1;
  }
}

// A temporary or backup name: empty, or the shape the commit gives them.
bool isSideNameShape(const std::string& name, const char* tag) {
  if (name.empty()) return true;
  if (!isPlainName(name) || name[0] != '.') return false;
  const std::size_t tagAt =
      name.size() < kSideSuffixLength + 5 ? std::string::npos : name.size() - kSideSuffixLength - 5;
  return tagAt != std::string::npos && tagAt > 0 && name.compare(tagAt, 5, tag) == 0 &&
         isCommitSideName(name, name.substr(1, tagAt - 1), tag);
}

// What makes the step name something no commit writes, or nothing. An
// intent names the files before they are made: no identities yet, and an
// old name chosen for each file, whether or not it exists.
const char* confinementProblem(const CommitStep& step, bool intent) {
  if (step.kind == StepKind::kDelete) {
    if (!isPlainName(step.path)) return "a file to delete that is not in the game's directory";
    if (!step.temporary.empty()) return "a file to delete with a temporary";
    if (step.backup.empty()) return "a file to delete without its old name";
  } else if (!isConfinedPath(step.path, true)) {
    return "a file named with a \".\" or \"..\" part or an empty one";
  }
  if (!isSideNameShape(step.temporary, kTemporaryTag) || !isSideNameShape(step.backup, kBackupTag)) {
    return "a temporary or old name that is not one Quorvex gives";
  }
  if (intent)
    return step.kind == StepKind::kReplace || step.kind == StepKind::kDelete ? nullptr : "an intent to write in place";
  if ((step.kind == StepKind::kReplace || step.kind == StepKind::kExchange) && !step.temporary.empty() &&
      step.newInode == 0) {
    return "a new file without its identity";
  }
  if ((step.kind == StepKind::kInPlace || step.kind == StepKind::kDelete) && step.oldInode == 0) {
    return "a file written in place or deleted that did not exist";
  }
  if (step.oldInode == 0 && !step.backup.empty()) return "an old name for a file that did not exist";
  return nullptr;
}

int removeIfThere(FileSystem& fs, FileHandle directory, const std::string& name) {
  if (name.empty()) return 0;
  const int error = fs.removeFile(directory, name);
  return error == ENOENT ? 0 : error;
}

// The status of `name`; `exists` false when there is none.
int statIfThere(FileSystem& fs, FileHandle directory, const std::string& name, bool& exists, FileStatus& status) {
  const int error = fs.statAt(directory, name, status);
  exists = error == 0;
  return error == ENOENT ? 0 : error;
}

int readNamed(FileSystem& fs, FileHandle directory, const std::string& name, std::string& bytes) {
  FileStatus status;
  if (const int error = fs.statAt(directory, name, status)) return error;
  FileHandle fd;
  if (const int error = fs.openFile(directory, name, O_RDONLY, fd)) return error;
  int error = fs.clearNonBlocking(fd);
  if (error == 0) error = readWhole(fs, fd, status.size, bytes);
  fs.release(fd);
  return error;
}

// Opens the record file `name` of `directory` (status `directoryStatus`)
// for reading when it is one this user could have written; `problem` says
// why not otherwise, and nothing is opened. `fd` stays -1 when there is no
// such file. Only a regular file is opened: opening a device may act.
// `forData`: its data is read (else only its attributes are). A name not
// among `listedNames`, where given, is taken as absent.
int openOwnRecord(FileSystem& fs, FileHandle directory, const FileStatus& directoryStatus, const std::string& name,
                  FileHandle& fd, FileStatus& status, std::string& problem, bool forData,
                  const std::vector<std::string>* listedNames) {
  fd = FileHandle{};
  if (listedNames != nullptr && std::find(listedNames->begin(), listedNames->end(), name) == listedNames->end()) {
    return 0;
  }
  const int error = fs.statAt(directory, name, status);
  if (error == ENOENT) return 0;
  if (error != 0) return error;
  problem = recordTrustProblem(name, status, directoryStatus);
  if (!problem.empty()) return 0;
  if (const int openError = fs.openFile(directory, name, O_RDONLY, fd)) return openError;
  // What counts is the file opened, whatever the name held a moment before.
  int statusError = fs.statOpen(fd, status);
  if (statusError == 0) problem = recordTrustProblem(name, status, directoryStatus);
  if (statusError == 0 && problem.empty() && forData) statusError = fs.clearNonBlocking(fd);
  if (statusError != 0 || !problem.empty()) {
    fs.release(fd);
    fd = FileHandle{};
  }
  return statusError;
}

// The latest whole stage kept as an attribute of `fd`, from "undo" down to
// `lowest`; in either form of a carried record where `carriedIn`, the
// status of the carrier's directory, is given.
int readStageAttributes(FileSystem& fs, FileHandle fd, int lowest, std::optional<CommitRecord>& record,
                        std::string& damage, const FileStatus* carriedIn = nullptr) {
  std::string bytes;
  for (int stage = 2; stage >= lowest && !record && damage.empty(); --stage) {
    const int error = fs.readAttribute(fd, kStageAttributes[stage], bytes);
    if (error == ENOENT) continue;
    if (error != 0) return error;
    record =
        carriedIn != nullptr ? decodeCarriedRecord(bytes, *carriedIn, &damage) : decodeCommitRecord(bytes, &damage);
    if (record && static_cast<int>(record->stage) != stage) {
      record.reset();
      damage = "a stage kept under another stage's name";
    }
  }
  return 0;
}

// The record's latest whole stage from the open record file: its data, or,
// in an empty file, the last of its attributes that is whole (none when
// none reached the disk). `damage` says what is wrong with a whole stage
// that names what no commit writes.
int readRecord(FileSystem& fs, FileHandle fd, const FileStatus& status, std::optional<CommitRecord>& record,
               std::string& damage) {
  record.reset();
  std::string bytes;
  if (status.size > 0) {
    if (const int error = readWhole(fs, fd, status.size, bytes)) return error;
    record = decodeCommitRecord(bytes, &damage);
    return 0;
  }
  return readStageAttributes(fs, fd, 0, record, damage);
}

// A carried record (never an intent) on the data file's temporary, or on the
// data file after its rename. A file that is not provably this user's own
// is no record of this user's: it is left alone, as its owner's. The
// carrier must also be the step's own new file.
int findCarriedRecord(FileSystem& fs, FileHandle directory, const FileStatus& directoryStatus,
                      const KnownDirectory& known, std::optional<CommitRecord>& record, std::string& damage,
                      std::string& carrier) {
  for (const char* name : {kRecordCarrierTemporary, kRecordCarrierName}) {
    FileHandle fd;
    FileStatus status;
    std::string notOwn;
    // The data file the caller holds is read through its handle, under the
    // same test as a file opened here.
    const bool held = name == std::string(kRecordCarrierName) && known.dataFile.valid() && known.dataStatus != nullptr;
    if (held) {
      status = *known.dataStatus;
      if (recordTrustProblem(name, status, directoryStatus).empty()) fd = known.dataFile;
    } else if (const int error =
                   openOwnRecord(fs, directory, directoryStatus, name, fd, status, notOwn, false, known.names)) {
      return error;
    }
    if (!fd.valid()) continue;
    // "undo" is only ever set beside "finish", which is never taken off
    // while it is there: without "finish" the file carries no record.
    std::string bytes;
    int error = fs.readAttribute(fd, kStageAttributes[1], bytes);
    if (error == 0) error = readStageAttributes(fs, fd, 1, record, damage, &directoryStatus);
    if (error == ENOENT) error = 0;
    if (!held) fs.release(fd);
    if (error != 0) return error;
    if (record && (record->steps.empty() || record->steps.back().newInode != status.inode ||
                   record->steps.back().temporary != kRecordCarrierTemporary ||
                   record->steps.back().path != kRecordCarrierName)) {
      record.reset();
      damage = "a record that its file does not carry";
    }
    if (record || !damage.empty()) {
      carrier = name;
      return 0;
    }
  }
  return 0;
}

// Overwrites the target (the file `inode`) with `bytes` and syncs it. Only
// the blocks that differ from `other` (or, without it, from what the file
// now holds) are written: a file that holds old and new parts, block by
// block, gets each part right.
int overwrite(FileSystem& fs, FileHandle directory, const std::string& name, FileId inode, const std::string& bytes,
              const std::string* other) {
  FileHandle fd;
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
  if (error == 0) error = fs.resize(fd, bytes.size());
  if (error == 0) error = fs.syncFile(fd);
  if (error == 0) return fs.closeFile(fd);
  fs.release(fd);
  return error;
}

// Writes the bytes of a file in place from memory or from its copy `copy`.
int writeInPlace(FileSystem& fs, const CommitStep& step, const StepPlace& place, const std::string* held,
                 const std::string* other, const std::string& copy) {
  std::string read;
  if (held == nullptr) {
    const int error = readNamed(fs, place.directory, copy, read);
    if (error == ENOENT) return 0;  // the copy goes only after the target was written
    if (error != 0) return error;
    held = &read;
    other = nullptr;
  }
  return overwrite(fs, place.directory, place.name, step.oldInode, *held, other);
}

// Whether the side file `name` of a step, where present, is `inode` (or
// `other`) on `device`; 0 for either means any file of this user's own.
bool sideFileFits(FileSystem& fs, FileHandle directory, const std::string& name, DeviceId device, FileId inode,
                  FileId other, int& error) {
  bool exists = false;
  FileStatus status;
  error = name.empty() ? 0 : statIfThere(fs, directory, name, exists, status);
  if (error != 0 || !exists) return true;
  if (status.type != S_IFREG || status.device != device) return false;
  if (inode == 0) return status.owner == effectiveUserId() && status.links == 1;
  return status.inode == inode || (other != 0 && status.inode == other);
}

// What makes the files a step names now differ from those its commit left:
// the target's directory, the target (the old file, the new one, or none
// where there was none), and its temporary and backup. Nothing when they fit.
// For an intent only the directory and the side files count: no target
// was touched.
int stepPlaceProblem(FileSystem& fs, const CommitStep& step, const FileLocation& location, bool intent,
                     std::string& wrong) {
  // A file system may come back under another device number after the
  // power cut the record is for (btrfs at each mount, device-mapper and loop
  // devices in the order they appear), so a recorded device counts only as
  // "the directory's own file system": inodes name the files, and what was
  // on the directory's file system must be on it now.
  const FileStatus& directory = location.directoryStatus;
  if (directory.inode != step.directoryInode) {
    wrong = "a file of its commit is not in the directory the record was written for";
    return 0;
  }
  const FileStatus& target = location.status;
  const bool oldOnDirectorysDevice = step.oldDevice == step.directoryDevice;
  const bool isOld = step.oldInode != 0 && (!oldOnDirectorysDevice || target.device == directory.device) &&
                     target.inode == step.oldInode;
  const bool isNew = step.newInode != 0 && target.device == directory.device && target.inode == step.newInode;
  // A name to delete is renamed only while it is the old file, and put
  // back only where nothing has the name: whatever has it now is safe. An
  // intent touched no target.
  bool fits = intent || step.kind == StepKind::kDelete || (location.exists ? isOld || isNew : step.oldInode == 0);
  if (!fits && !location.exists && step.kind == StepKind::kReplace && !step.backup.empty()) {
    // A disk without a journal may keep a rename that put the new file
    // back under the old one's second name undone, and the new file's link
    // count at 0: the checker then removed the name. The old file is still
    // there under its second name, which the undoing puts back.
    bool backupThere = false;
    FileStatus backup;
    if (const int error = statIfThere(fs, location.directory->fd(), step.backup, backupThere, backup)) return error;
    fits = backupThere && backup.type == S_IFREG && backup.device == directory.device && backup.inode == step.oldInode;
  }
  if (!fits) {
    wrong = "a file of its commit is neither its old nor its new content";
    return 0;
  }
  if ((!step.temporary.empty() && !isCommitSideName(step.temporary, location.name, kTemporaryTag)) ||
      (!step.backup.empty() && !isCommitSideName(step.backup, location.name, kBackupTag))) {
    wrong = "a temporary or old name that is not one Quorvex gives beside its file";
    return 0;
  }
  const FileHandle at = location.directory->fd();
  const DeviceId device = directory.device;
  int error = 0;
  bool sideFits = true;
  if (intent) {
    // Before the kind was known: a new file of this user's own, and an old
    // name that is the old file or a copy of it.
    sideFits =
        sideFileFits(fs, at, step.temporary, device, 0, 0, error) &&
        (error != 0 || step.kind == StepKind::kDelete || sideFileFits(fs, at, step.backup, device, 0, 0, error) ||
         (error == 0 && sideFileFits(fs, at, step.backup, device, step.oldInode, 0, error)));
    if (error == 0 && !sideFits) wrong = "a temporary or old file of its commit is not the file the commit made";
    return error;
  }
  switch (step.kind) {
    case StepKind::kReplace:
      sideFits = sideFileFits(fs, at, step.temporary, device, step.newInode, 0, error) &&
                 (error != 0 || sideFileFits(fs, at, step.backup, device, step.oldInode, 0, error));
      break;
    case StepKind::kExchange:
      sideFits = sideFileFits(fs, at, step.temporary, device, step.newInode, step.oldInode, error);
      break;
    case StepKind::kInPlace:
      sideFits = sideFileFits(fs, at, step.temporary, device, 0, 0, error) &&
                 (error != 0 || sideFileFits(fs, at, step.backup, device, 0, 0, error));
      break;
    case StepKind::kDelete:
      sideFits = sideFileFits(fs, at, step.backup, device, step.oldInode, 0, error);
      break;
  }
  if (error == 0 && !sideFits) wrong = "a temporary or old file of its commit is not the file the commit made";
  return error;
}

// Finds the file of each step of `record` and checks every one before the
// first step is taken; `wrong` says how the record does not fit the files,
// `where` what failed on an error.
int locateSteps(FileSystem& fs, const DirectoryRef& directory, const std::string& shownDirectory,
                const CommitRecord& record, std::vector<FileLocation>& locations, std::string& where,
                std::string& wrong) {
  const FileHandle game = directory->fd();
  const bool intent = record.stage == RecordStage::kIntent;
  locations.assign(record.steps.size(), FileLocation{});
  for (std::size_t i = 0; i < record.steps.size(); ++i) {
    const CommitStep& step = record.steps[i];
    FileLocation& location = locations[i];
    where = "finding " + step.path;
    int error = 0;
    if (step.kind == StepKind::kDelete) {
      location.directory = directory;
      location.shownDirectory = shownDirectory;
      location.name = step.path;
      bool exists = false;
      error = fs.statOpen(game, location.directoryStatus);
      if (error == 0) error = statIfThere(fs, game, step.path, exists, location.status);
      location.exists = exists;
    } else {
      error = locateFile(fs, directory, shownDirectory, step.path, location);
    }
    // What an abandoned commit made where its file cannot be found any more
    // is in nobody's way: it is left alone (the location stays empty).
    if (error != 0 && intent) {
      location = FileLocation{};
      continue;
    }
    if (error != 0) return error;
  }
  for (std::size_t i = 0; i < record.steps.size(); ++i) {
    if (!locations[i].directory) continue;
    where = "finding " + record.steps[i].path;
    if (const int error = stepPlaceProblem(fs, record.steps[i], locations[i], intent, wrong)) return error;
    if (!wrong.empty()) {
      wrong.insert(0, std::string(kCommitRecordName) + " is a damaged commit record: ");
      return 0;
    }
  }
  return 0;
}

}  // namespace

int writeChangedBlocks(FileSystem& fs, FileHandle fd, std::string_view bytes, std::string_view before,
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
    std::size_t end = start + kBlock;
    while (end < bytes.size() && blockDiffers(end)) end += kBlock;
    end = std::min(end, bytes.size());
    if (const int error = fs.writeAt(fd, bytes.substr(start, end - start), start)) return error;
    if (writtenTo != nullptr) *writtenTo = end;
    start = end;
  }
  return 0;
}

std::uint64_t commitRecordChecksum(std::string_view bytes) {
  std::uint64_t state = 0xcbf29ce484222325ULL;
  for (const char c : bytes) state = (state ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return state;
}

std::string encodeCommitRecord(const CommitRecord& record) {
  std::string bytes = kHeader;
  bytes += kStageWords[static_cast<int>(record.stage)];
  for (const CommitStep& step : record.steps) {
    bytes += static_cast<char>(step.kind);
    for (const std::uint64_t number :
         {step.newInode, step.oldDevice, step.oldInode, step.directoryDevice, step.directoryInode}) {
      bytes += ' ' + std::to_string(number);
    }
    bytes += '\n';
    for (const std::string* field : {&step.path, &step.temporary, &step.backup}) {
      bytes += std::to_string(field->size()) + ':' + *field + '\n';
    }
  }
  // A check against damage only: anyone can compute it (see the header).
  char sum[32];
  std::snprintf(sum, sizeof sum, "end %016llx\n", static_cast<unsigned long long>(checksumOf(bytes)));
  return bytes + sum;
}

std::string recordedPath(FileSystem& fs, const std::string& label, const FileLocation& target) {
  if (isConfinedPath(label, true)) return label;
  std::string directory;
  if (fs.directoryPath(target.directory->fd(), directory) != 0) return label;
  if (directory.empty() || std::strchr(kSeparators, directory.back()) == nullptr) directory += '/';
  const std::string path = directory + target.name;
  return isConfinedPath(path, true) ? path : label;
}

bool isCommitSideName(const std::string& entry, const std::string& name, const char* tag) {
  const std::string stem = "." + name.substr(0, kStemMax) + tag;
  if (entry.size() != stem.size() + kSideSuffixLength || entry.compare(0, stem.size(), stem) != 0) return false;
  return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(stem.size()), entry.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

std::optional<CommitRecord> decodeCommitRecord(const std::string& bytes, std::string* damage) {
  const std::size_t end = bytes.rfind("end ");
  if (end == std::string::npos || bytes.size() != end + 21 || bytes.back() != '\n') return std::nullopt;
  char sum[32];
  std::snprintf(sum, sizeof sum, "end %016llx\n", static_cast<unsigned long long>(checksumOf(bytes.substr(0, end))));
  if (bytes.compare(end, std::string::npos, sum) != 0) return std::nullopt;
  // From here the record is whole: whatever is wrong with it is damage, not a crash.
  const auto damaged = [&](const char* what) -> std::optional<CommitRecord> {
    if (damage != nullptr) *damage = what;
    return std::nullopt;
  };
  const std::string header = kHeader;
  if (bytes.compare(0, header.size(), header) != 0) return damaged("it is not a record of this version of Quorvex");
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
  if (!known) return damaged("it says neither intent, finish nor undo");
  while (at < end) {
    CommitStep step;
    if (!isKind(bytes[at]) || at + 1 >= end || bytes[at + 1] != ' ') return damaged("a step of an unknown kind");
    step.kind = static_cast<StepKind>(bytes[at]);
    at += 2;
    std::uint64_t numbers[5] = {};
    for (std::size_t i = 0; i < 5; ++i) {
      if (!readNumber(bytes, at, i == 4 ? '\n' : ' ', numbers[i]))
        return damaged("a step whose numbers are unreadable");
    }
    step.newInode = numbers[0];
    step.oldDevice = numbers[1];
    step.oldInode = numbers[2];
    step.directoryDevice = numbers[3];
    step.directoryInode = numbers[4];
    for (std::string* field : {&step.path, &step.temporary, &step.backup}) {
      if (!readField(bytes, at, *field) || at > end) return damaged("a step whose names are unreadable");
    }
    if (const char* wrong = confinementProblem(step, record.stage == RecordStage::kIntent)) return damaged(wrong);
    record.steps.push_back(std::move(step));
  }
  return record;
}

namespace {

// Makes the record file writable by its owner only, whatever the umask of a
// shared directory lets others do: the next run acts on no record that
// others may write.
int restrictRecord(FileSystem& fs, FileHandle fd) {
  FileStatus like;
  like.owner = static_cast<OwnerId>(-1);
  like.group = static_cast<OwnerId>(-1);
  like.mode = defaultFileMode() & ~FileMode{022};
  return fs.copyAttributes(fd, like);
}

}  // namespace

int createCommitRecord(FileSystem& fs, FileHandle directory, const CommitRecord& record, RecordFile& file,
                       bool* refused) {
  file = RecordFile{};
  if (const int error = fs.createNamed(directory, kCommitRecordName, file.fd)) {
    if (refused != nullptr) *refused = error == EACCES || error == EPERM;
    return error;
  }
  const std::string bytes = encodeCommitRecord(record);
  int error = restrictRecord(fs, file.fd);
  if (error == 0) error = fs.setAttribute(file.fd, attributeOf(record.stage), bytes);
  if (error == ENOTSUP) {
    file.asData = true;
    error = fs.writeAt(file.fd, bytes, 0);
  }
  if (error != 0) {
    fs.release(file.fd);
    file.fd = FileHandle{};
    bestEffort(fs.removeFile(directory, kCommitRecordName));
  }
  return error;
}

int openCommitRecord(FileSystem& fs, FileHandle directory, RecordFile& file) {
  file = RecordFile{};
  FileStatus status;
  if (const int error = fs.statAt(directory, kCommitRecordName, status)) return error;
  file.asData = status.size > 0;
  return fs.openFile(directory, kCommitRecordName, O_RDONLY, file.fd);
}

int recordStage(FileSystem& fs, FileHandle directory, RecordFile& file, const CommitRecord& record) {
  const std::string bytes = file.carried ? encodeCarriedRecord(record) : encodeCommitRecord(record);
  if (!file.asData) return fs.setAttribute(file.fd, attributeOf(record.stage), bytes);
  if (record.stage == RecordStage::kIntent) {
    // New names for the intent (a chosen one was taken): written over it,
    // before any of them is made.
    int error = fs.writeAt(file.fd, bytes, 0);
    if (error == 0) error = fs.resize(file.fd, bytes.size());
    return error == 0 ? fs.syncFile(file.fd) : error;
  }
  // A later stage is a file of its own, written whole and synced; a stage
  // that a run before left is replaced.
  const char* name = kCommitRecordNames[static_cast<int>(record.stage)];
  if (const int error = removeIfThere(fs, directory, name)) return error;
  FileHandle fd;
  if (const int error = fs.createNamed(directory, name, fd)) return error;
  int error = restrictRecord(fs, fd);
  if (error == 0) error = fs.writeAt(fd, bytes, 0);
  if (error == 0) error = fs.syncFile(fd);
  if (error == 0) {
    error = fs.closeFile(fd);
  } else {
    fs.release(fd);
  }
  if (error != 0) bestEffort(fs.removeFile(directory, name));
  return error;
}

int syncRecord(FileSystem& fs, FileHandle directory, const RecordFile& file) {
  return file.asData ? fs.syncDirectory(directory) : fs.syncFile(file.fd);
}

int removeCarriedRecord(FileSystem& fs, FileHandle fd) {
  // Only a finished commit's record is taken off, which has no "undo": one
  // that was put back went with its new file.
  return fs.removeAttribute(fd, kStageAttributes[1]);
}

int advanceStep(FileSystem& fs, const CommitStep& step, const StepPlace& place) {
  bool exists = false;
  FileStatus target;
  if (const int error = statIfThere(fs, place.directory, place.name, exists, target)) return error;
  const bool isNew = exists && target.inode == step.newInode;
  switch (step.kind) {
    case StepKind::kReplace:
      return isNew ? 0 : fs.renameFile(place.directory, step.temporary, place.name);
    case StepKind::kExchange:
      return isNew ? 0 : fs.exchangeFiles(place.directory, step.temporary, place.name);
    case StepKind::kInPlace:
      return writeInPlace(fs, step, place, place.newBytes, place.oldBytes, step.temporary);
    case StepKind::kDelete:
      return exists && target.inode == step.oldInode ? fs.renameFile(place.directory, place.name, step.backup) : 0;
  }
  return EINVAL;
}

int cleanUpStep(FileSystem& fs, const CommitStep& step, const StepPlace& place, bool afterCrash) {
  // After a swap the temporary's name holds the old file; after a rename it
  // is gone, or, after a crash on a disk that kept both names of a rename
  // cut off, a second name of the new file.
  const bool temporaryLeft = step.kind == StepKind::kExchange || step.kind == StepKind::kInPlace || afterCrash;
  const int error = temporaryLeft ? removeIfThere(fs, place.directory, step.temporary) : 0;
  const int backupError = step.kind == StepKind::kExchange ? 0 : removeIfThere(fs, place.directory, step.backup);
  return error != 0 ? error : backupError;
}

int undoStep(FileSystem& fs, const CommitStep& step, const StepPlace& place) {
  bool exists = false;
  FileStatus target;
  if (const int error = statIfThere(fs, place.directory, place.name, exists, target)) return error;
  const bool isNew = exists && target.inode == step.newInode;
  switch (step.kind) {
    case StepKind::kReplace:
      if (isNew || (!exists && !step.backup.empty())) {
        // Where the name is gone (a disk without a journal may lose it),
        // the old file, under its second name, gets it back.
        int error = step.backup.empty() ? fs.removeFile(place.directory, place.name)
                                        : fs.renameFile(place.directory, step.backup, place.name);
        if (error == ENOENT && !exists) error = 0;  // there was none: the name stays free
        if (error != 0) return error;
      }
      // Renaming a second name over the first does nothing: it is removed.
      if (const int error = removeIfThere(fs, place.directory, step.backup)) return error;
      return removeIfThere(fs, place.directory, step.temporary);
    case StepKind::kExchange:
      if (isNew) {
        if (const int error = fs.exchangeFiles(place.directory, step.temporary, place.name)) return error;
      }
      return removeIfThere(fs, place.directory, step.temporary);
    case StepKind::kInPlace:
      if (const int error = writeInPlace(fs, step, place, place.oldBytes, place.newBytes, step.backup)) return error;
      if (const int error = removeIfThere(fs, place.directory, step.temporary)) return error;
      return removeIfThere(fs, place.directory, step.backup);
    case StepKind::kDelete:
      if (!exists) {
        if (const int error = fs.renameFile(place.directory, step.backup, place.name)) return error;
      }
      return removeIfThere(fs, place.directory, step.backup);
  }
  return EINVAL;
}

int inspectCommitRecord(FileSystem& fs, FileHandle directory, RecordState& state, CommitRecord* record,
                        std::string* problem, const KnownDirectory& known) {
  state = RecordState::kNone;
  FileStatus directoryStatus;
  if (known.status != nullptr) {
    directoryStatus = *known.status;
  } else if (const int error = fs.statOpen(directory, directoryStatus)) {
    return error;
  }
  const auto refuse = [&](std::string what) {
    state = RecordState::kRefused;
    if (problem != nullptr) *problem = std::move(what);
    return 0;
  };
  // The latest whole stage: the stage files of a record kept as data, last
  // first, then the record file itself (its data or its attributes).
  bool any = false;
  std::optional<CommitRecord> decoded;
  for (int stage = 2; stage >= 0 && !decoded; --stage) {
    const char* name = kCommitRecordNames[stage];
    FileHandle fd;
    FileStatus status;
    std::string trouble;
    if (const int error = openOwnRecord(fs, directory, directoryStatus, name, fd, status, trouble, true, known.names)) {
      return error;
    }
    if (!trouble.empty()) return refuse(trouble);
    if (!fd.valid()) continue;
    any = true;
    std::string damage;
    const int error = status.size > kRecordLimit ? 0 : readRecord(fs, fd, status, decoded, damage);
    fs.release(fd);
    if (error != 0) return error;
    if (!damage.empty()) return refuse(std::string(name) + " is a damaged commit record: " + damage);
    if (decoded && stage > 0 && static_cast<int>(decoded->stage) != stage) {
      return refuse(std::string(name) + " is a damaged commit record: a stage kept under another stage's name");
    }
  }
  std::string carrier;
  if (!any) {
    std::string damage;
    if (const int error = findCarriedRecord(fs, directory, directoryStatus, known, decoded, damage, carrier)) {
      return error;
    }
    if (!damage.empty()) return refuse(carrier + " carries a damaged commit record: " + damage);
    if (!decoded) return 0;
    decoded->carriedBy = carrier;
  }
  state = RecordState::kCutShort;
  if (!decoded) return 0;
  state = decoded->stage == RecordStage::kIntent ? RecordState::kAbandoned : RecordState::kUnfinished;
  if (record != nullptr) *record = std::move(*decoded);
  return 0;
}

namespace {

// Syncs each directory of `locations` but the game's, once; the game's own
// is the caller's, last.
void syncOtherDirectories(FileSystem& fs, const FileStatus& game, const std::vector<FileLocation>& locations) {
  std::vector<FileStatus> synced{game};
  for (const FileLocation& location : locations) {
    if (!location.directory) continue;
    const auto same = [&](const FileStatus& d) { return d.sameFileAs(location.directoryStatus); };
    if (std::any_of(synced.begin(), synced.end(), same)) continue;
    synced.push_back(location.directoryStatus);
    bestEffort(fs.syncDirectory(location.directory->fd()));  // a failed sync is no reason to stop
  }
}

// How far a commit with a carried record got: no target new (nothing was
// replaced: the commit is abandoned), every target new and no temporary or
// old name left (only the record is), or in between.
enum class CarriedProgress { kNoneNew, kComplete, kPartial };
int carriedProgress(FileSystem& fs, const CommitRecord& record, const std::vector<FileLocation>& locations,
                    CarriedProgress& progress) {
  bool anyNew = false;
  bool allDone = true;
  for (std::size_t i = 0; i < record.steps.size(); ++i) {
    const CommitStep& step = record.steps[i];
    const FileLocation& location = locations[i];
    const bool isNew = location.exists && location.status.inode == step.newInode &&
                       location.status.device == location.directoryStatus.device;
    anyNew = anyNew || isNew;
    allDone = allDone && isNew;
    for (const std::string* name : {&step.temporary, &step.backup}) {
      bool exists = false;
      FileStatus status;
      if (name->empty()) continue;
      if (const int error = statIfThere(fs, location.directory->fd(), *name, exists, status)) return error;
      allDone = allDone && !exists;
    }
  }
  progress = !anyNew ? CarriedProgress::kNoneNew : allDone ? CarriedProgress::kComplete : CarriedProgress::kPartial;
  return 0;
}

// Opens `name` for reading where it is the new file of the record's last
// step, the one that carries it; ESTALE where it is another file.
int openCarrierFile(FileSystem& fs, FileHandle game, const std::string& name, const CommitRecord& record,
                    FileHandle& fd) {
  fd = FileHandle{};
  int error = fs.openFile(game, name, O_RDONLY, fd);
  FileStatus status;
  if (error == 0) error = fs.statOpen(fd, status);
  if (error == 0 && status.inode != record.steps.back().newInode) error = ESTALE;
  if (error != 0 && fd.valid()) {
    fs.release(fd);
    fd = FileHandle{};
  }
  return error;
}

// Opens the file that carries `record` now, for a later stage.
int openCarrier(FileSystem& fs, FileHandle game, const CommitRecord& record, RecordFile& file) {
  file = RecordFile{};
  file.carried = true;
  return openCarrierFile(fs, game, record.carriedBy, record, file.fd);
}

// Takes the record off the data file, where it is the commit's new file.
int removeRecordFromCarrier(FileSystem& fs, FileHandle game, const CommitRecord& record) {
  FileHandle fd;
  int error = openCarrierFile(fs, game, kRecordCarrierName, record, fd);
  if (error == ENOENT || error == ESTALE) return 0;
  if (error == 0) error = removeCarriedRecord(fs, fd);
  if (error == 0) error = fs.syncFile(fd);
  fs.release(fd);
  return error;
}

}  // namespace

int inspectCommitRecordFiles(FileSystem& fs, const DirectoryRef& directory, const std::string& shownDirectory,
                             RecordState& state, std::string& problem) {
  CommitRecord record;
  if (const int error = inspectCommitRecord(fs, directory->fd(), state, &record, &problem)) return error;
  if (state != RecordState::kUnfinished) return 0;
  std::vector<FileLocation> locations;
  std::string where;
  const int error = locateSteps(fs, directory, shownDirectory, record, locations, where, problem);
  if (error == 0 && !problem.empty()) state = RecordState::kRefused;
  if (error != 0 || state != RecordState::kUnfinished || record.carriedBy.empty()) return error;
  // A carried record of a commit that replaced nothing, or whose every file
  // is in place, leaves the files all old or all new.
  CarriedProgress progress = CarriedProgress::kPartial;
  if (const int progressError = carriedProgress(fs, record, locations, progress)) return progressError;
  if (progress == CarriedProgress::kNoneNew) state = RecordState::kAbandoned;
  if (progress == CarriedProgress::kComplete) state = RecordState::kNone;
  return 0;
}

std::optional<std::string> recoverUnfinishedCommit(FileSystem& fs, const DirectoryRef& directory,
                                                   const std::string& shownDirectory, KnownDirectory known) {
  CommitRecord record;
  const FileHandle game = directory->fd();
  RecordState state = RecordState::kNone;
  std::string problem;
  FileStatus gameStatus;
  if (const int error = directory->status(gameStatus)) failWithError(error, "opening " + shownDirectory);
  known.status = &gameStatus;
  if (const int error = inspectCommitRecord(fs, game, state, &record, &problem, known)) {
    failWithError(error, std::string("reading ") + kCommitRecordName);
  }
  if (state == RecordState::kNone) return std::nullopt;
  if (state == RecordState::kRefused) throw RunFailure(refusedRecordText(shownDirectory, problem));
  const bool carried = !record.carriedBy.empty();
  const auto removeRecord = [&](const char* why) {
    if (carried) {
      // The temporary that carried it went with its step.
      if (const int error = removeRecordFromCarrier(fs, game, record)) {
        throw RunFailure(standardFailureText(error) + " (removing the commit record from " + kRecordCarrierName +
                         " in " + shownDirectory + ", " + why + ")");
      }
      return;
    }
    for (const char* name : {kCommitRecordUndoName, kCommitRecordNextName, kCommitRecordName}) {
      if (const int error = removeIfThere(fs, game, name)) {
        throw RunFailure(standardFailureText(error) + " (removing " + name + " in " + shownDirectory + ", " + why +
                         ")");
      }
    }
    bestEffort(fs.syncDirectory(game));
  };
  if (state == RecordState::kCutShort) {
    // Cut short before its first stage: the record is all there is.
    removeRecord("which an earlier run left before it changed any file");
    return std::nullopt;
  }
  bool abandoned = state == RecordState::kAbandoned;
  const std::string keptIn = carried ? record.carriedBy : std::string(kCommitRecordName);
  const auto failed = [&](int error, const std::string& what) {
    throw RunFailure(standardFailureText(error) + " (" + what + "); an earlier run's unfinished commit in " +
                     shownDirectory + " is kept in " + keptIn + " for the next run");
  };
  std::vector<FileLocation> locations;
  std::string where;
  std::string wrong;
  if (const int error = locateSteps(fs, directory, shownDirectory, record, locations, where, wrong)) {
    failed(error, where);
  }
  // A record that does not fit what is there now is damaged: nothing is done.
  if (!wrong.empty()) throw RunFailure(refusedRecordText(shownDirectory, wrong));
  std::vector<StepPlace> places(record.steps.size());
  for (std::size_t i = 0; i < record.steps.size(); ++i) {
    if (!locations[i].directory) continue;
    places[i].directory = locations[i].directory->fd();
    places[i].name = locations[i].name;
  }
  CarriedProgress progress = CarriedProgress::kPartial;
  if (carried) {
    if (const int error = carriedProgress(fs, record, locations, progress)) failed(error, "finding its files");
    // Nothing replaced yet: the files are the old ones, as after an intent.
    abandoned = progress == CarriedProgress::kNoneNew && record.stage == RecordStage::kFinish;
  }
  if (abandoned) {
    // No target was touched: every name the commit may have made goes.
    for (std::size_t i = 0; i < record.steps.size(); ++i) {
      const CommitStep& step = record.steps[i];
      if (!locations[i].directory || step.kind == StepKind::kDelete) continue;
      for (const std::string* name : {&step.temporary, &step.backup}) {
        if (const int error = removeIfThere(fs, places[i].directory, *name)) failed(error, "removing " + *name);
      }
    }
    // Their removal on the disk before the record's.
    syncOtherDirectories(fs, gameStatus, locations);
    bestEffort(fs.syncDirectory(game));
    removeRecord("which an earlier run left before it changed any file");
    return std::nullopt;
  }
  bool finished = record.stage == RecordStage::kFinish;
  if (finished) {
    for (std::size_t i = 0; i < record.steps.size() && finished; ++i) {
      finished = advanceStep(fs, record.steps[i], places[i]) == 0;
    }
    if (!finished) {
      record.stage = RecordStage::kUndo;
      RecordFile file;
      int error = carried ? openCarrier(fs, game, record, file) : openCommitRecord(fs, game, file);
      if (error == 0) error = recordStage(fs, game, file, record);
      // A directory that cannot be synced (mode 0333) is no reason to stop.
      if (error == 0) bestEffort(syncRecord(fs, game, file));
      if (file.fd.valid()) fs.release(file.fd);
      if (error != 0) failed(error, "writing the commit record");
    }
  }
  if (!finished) {
    // Every file that can be put back is, whatever the others do, so that
    // the set is never left more mixed than the crash left it.
    // A carried record goes with the data file's new content: that step
    // is put back last, once the others are on the disk.
    int firstError = 0;
    std::string firstPath;
    const std::size_t carrierStep = carried ? record.steps.size() - 1 : record.steps.size();
    const auto undo = [&](std::size_t i) {
      const int error = undoStep(fs, record.steps[i], places[i]);
      if (error != 0 && firstError == 0) {
        firstError = error;
        firstPath = record.steps[i].path;
      }
    };
    for (std::size_t i = record.steps.size(); i-- > 0;) {
      if (i != carrierStep) undo(i);
    }
    if (carried && firstError == 0) {
      syncOtherDirectories(fs, gameStatus, locations);
      bestEffort(fs.syncDirectory(game));
      undo(carrierStep);
    }
    if (firstError != 0) failed(firstError, "putting back " + firstPath);
  }
  // The steps on the disk before the old copies go, and their removal
  // before the record goes.
  syncOtherDirectories(fs, gameStatus, locations);
  bestEffort(fs.syncDirectory(game));
  for (std::size_t i = 0; i < record.steps.size() && finished; ++i) {
    if (const int error = cleanUpStep(fs, record.steps[i], places[i], true))
      failed(error, "finishing " + record.steps[i].path);
  }
  syncOtherDirectories(fs, gameStatus, locations);
  bestEffort(fs.syncDirectory(game));
  if (finished || !carried) removeRecord("whose commit is now complete");
  // A run cut off after it said "Done", before its record was off the disk.
  if (progress == CarriedProgress::kComplete && finished) return std::nullopt;
  return std::string("An earlier run was stopped during its commit: ") +
         (finished ? "it is now finished (every file is the new one)." : "it is undone (every file is the old one).");
}

std::string refusedRecordText(const std::string& shownDirectory, const std::string& problem) {
  const std::string where = shownDirectory.empty() || shownDirectory == "." ? "" : shownDirectory + "/";
  return "the file " + where + problem +
         "; Quorvex acts only on a sound commit record its own user wrote, so nothing was changed: look at it, and "
         "remove it by hand (a commit of another user is completed by that user's next run of quorvex here)";
}

std::string unfinishedCommitText(const std::string& shownDirectory) {
  return "an earlier run was stopped during its commit in " + shownDirectory +
         ", so its files may be part old and part new; a run of quorvex without --dry-run or --check completes it";
}

}  // namespace quorvex
