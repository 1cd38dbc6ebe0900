#include "app/check_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "commit/commit_record.h"
#include "files/file_location.h"
#include "gamefile/game_data_file.h"
#include "gamefile/game_file_names.h"
#include "output/universe_map.h"
#include "platform/current_directory.h"
#include "platform/system_error.h"

namespace quorvex {
namespace {

// A shared lock: checks may run side by side, never beside a run that is
// rebuilding the directory.
int lockShared(FileSystem& fs, int fd) {
  const int error = fs.lockFile(fd, false);
  if (error == EWOULDBLOCK) throw DirectoryBusy(lockRefusalText(fs, fd, currentDirectoryForMessages()));
  return error;
}

}  // namespace

UniverseCheck checkUniverseFiles(FileSystem& fs) {
  DirectoryRef directory;
  std::string data;
  int dataFd = -1;
  int error = openGameDirectory(fs, ".", directory);
  if (error == 0 && directory->readable()) error = lockShared(fs, directory->fd());
  FileLocation dataFile;
  if (error == 0) error = locateFile(fs, directory, ".", kDataFileName, dataFile);
  if (error == 0 && dataFile.exists) {
    // Neither a FIFO nor a device is read, nor a file no universe comes near.
    std::optional<std::string> problem = describeIrregularFile(kDataFileName, dataFile, false);
    if (!problem && dataFile.status.size > kDataFileLimit) {
      problem = std::string(kDataFileName) + ": " + std::to_string(dataFile.status.size) + " bytes, more than " +
                dataFileLimitText();
    }
    if (problem) {
      UniverseCheck check;
      addFault(check.faults, "unreadable data file", *problem);
      return check;
    }
  }
  if (error == 0) error = dataFile.exists ? openLocated(fs, dataFile, O_RDONLY, dataFd) : ENOENT;
  // The universe itself too: a run may reach it through another directory.
  if (error == 0) error = lockShared(fs, dataFd);
  if (error == 0) error = readWhole(fs, dataFd, dataFile.status.size, data);
  if (dataFd >= 0) fs.release(dataFd);
  if (error != 0) {
    UniverseCheck check;
    addFault(check.faults, "unreadable data file",
             dataFile.refusal.empty() ? std::string(kDataFileName) + ": " + systemErrorText(error) : dataFile.refusal);
    return check;
  }
  std::string map;
  FileLocation mapFile;
  int mapError = locateFile(fs, directory, ".", kMapFileName, mapFile);
  if (mapError == 0 && !mapFile.exists) mapError = ENOENT;
  // A FIFO or a device is never opened (it could block or never end): the
  // fault names what it is.
  std::optional<std::string> mapProblem;
  if (mapError == 0) mapProblem = describeIrregularFile(kMapFileName, mapFile, false);
  if (!mapProblem && mapError == 0 && mapFile.status.size > kDataFileLimit) {
    mapProblem = std::string(kMapFileName) + ": " + std::to_string(mapFile.status.size) + " bytes, more than " +
                 dataFileLimitText();
  }
  if (mapProblem) mapError = EINVAL;
  int mapFd = -1;
  if (mapError == 0) mapError = openLocated(fs, mapFile, O_RDONLY, mapFd);
  if (mapError == 0) mapError = readWhole(fs, mapFd, mapFile.status.size, map);
  if (mapFd >= 0) fs.release(mapFd);
  UniverseCheck check = checkUniverse(data, mapError == 0 ? &map : nullptr, renderUniverseMap);
  // Files of a commit a crash cut off are never sound, however they look.
  RecordState record = RecordState::kNone;
  std::string recordProblem;
  if (const int recordError =
          inspectCommitRecordFiles(fs, directory, currentDirectoryForMessages(), record, recordProblem)) {
    addFault(check.faults, "unreadable commit record",
             std::string(kCommitRecordName) + ": " + systemErrorText(recordError));
  } else if (record == RecordState::kUnfinished) {
    addFault(check.faults, "unfinished commit", unfinishedCommitText(currentDirectoryForMessages()));
  } else if (record == RecordState::kRefused) {
    addFault(check.faults, "foreign commit record", refusedRecordText(currentDirectoryForMessages(), recordProblem));
  }
  if (mapError != 0 && mapError != ENOENT) {
    addFault(check.faults, "unreadable map file",
             mapProblem                 ? *mapProblem
             : !mapFile.refusal.empty() ? mapFile.refusal
                                        : std::string(kMapFileName) + ": " + systemErrorText(mapError));
  }
  return check;
}

}  // namespace quorvex
