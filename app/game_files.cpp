#include "app/game_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>
#include <vector>

#include "commit/file_commit.h"
#include "errors/run_failure.h"
#include "gamefile/game_data_file.h"
#include "platform/current_directory.h"
#include "platform/standard_streams.h"
#include "platform/system_error.h"

namespace quorvex {
namespace {

constexpr int kLockAttempts = 10;

// `fd`: the file whose lock was refused, -1 when there is none to ask about.
[[noreturn]] void refuseLocked(FileSystem& fs, const GameFiles& files, FileHandle fd) {
  throw RunFailure(lockRefusalText(fs, fd, files.shownDirectory));
}

// The failure of locateFile: its refusal of a link when it gave one.
[[noreturn]] void failToLocate(int error, const FileLocation& location, const std::string& place) {
  if (!location.refusal.empty()) throw RunFailure(location.refusal);
  failWithError(error, place);
}

void lockOrRefuse(FileSystem& fs, const GameFiles& files, FileHandle fd, bool exclusive) {
  const int error = fs.lockFile(fd, exclusive);
  if (error == EWOULDBLOCK) refuseLocked(fs, files, fd);
  if (error != 0) failWithError(error, "locking " + files.shownDirectory);
}

// Finds, opens and locks obdata.dat, making sure the name still refers to
// the locked file.
void openDataFile(FileSystem& fs, GameFiles& files, bool exclusive) {
  const std::string place = std::string("reading ") + kDataFileName;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (const int error = locateFile(fs, files.directory, files.shownDirectory, kDataFileName, files.data)) {
      failToLocate(error, files.data, place);
    }
    if (const auto problem = describeIrregularFile(kDataFileName, files.data, false)) throw RunFailure(*problem);
    int error = files.data.exists ? openLocated(fs, files.data, O_RDONLY, files.dataFd) : ENOENT;
    if (error == EAGAIN) continue;  // replaced between finding and opening it
    if (error == ENOENT) throw RunFailure(describeMissingDataFile(kDataFileName, files.shownDirectory));
    if (error != 0) failWithError(error, place);

    // The universe itself is locked too, so that runs in two directories
    // that reach the same obdata.dat (hard or symbolic links) exclude each
    // other; the directory's lock covers the files not made yet.
    lockOrRefuse(fs, files, files.dataFd, exclusive);
    FileLocation again;
    if (const int recheck = locateFile(fs, files.directory, files.shownDirectory, kDataFileName, again)) {
      failToLocate(recheck, again, place);
    }
    if (again.exists && again.status.sameFileAs(files.data.status)) return;
    // Another run replaced the file before this one had it locked.
    fs.release(files.dataFd);
    files.dataFd = FileHandle{};
  }
  refuseLocked(fs, files, FileHandle{});
}

// True when `location` is the file standard output or standard error
// already writes: a new copy renamed over it would take the place of what
// the run and the commands before it wrote there.
bool isStandardStream(const FileLocation& location) {
  return location.exists && standardStreamIsFile(location.status.device, location.status.inode);
}

// Finds the file the run will write at `path`; `option` ("--svg") for an
// extra output, which must not be another user's file in a shared sticky
// directory nor the run's own standard output or error.
void locateOutput(FileSystem& fs, const GameFiles& files, const std::string& path, FileLocation& location,
                  const std::string& option = {}) {
  if (const int error = locateFile(fs, files.directory, files.shownDirectory, path, location)) {
    if (!location.refusal.empty()) throw RunFailure(location.refusal);
    const std::size_t slash = path.find_last_of('/');
    if (error == ENOENT && slash != std::string::npos && slash > 0) {
      // The file is created when the run commits: only its directory can be missing.
      throw RunFailure(standardFailureText(error) + " (writing " + path + "): there is no directory " +
                       path.substr(0, slash) + "; create it first, or give another path");
    }
    failWithError(error, "writing " + path);
  }
  if (const auto problem = describeIrregularFile(path, location, true)) throw RunFailure(*problem);
  if (option.empty()) return;
  if (const auto problem = describeProtectedFile(path, location)) throw RunFailure(*problem);
  if (isStandardStream(location)) {
    throw UsageRefusal(option + "=" + path + " is the file this run's standard output or error goes to; " + option +
                       "=- writes to standard output");
  }
}

// The same file: one identity when both exist, else one directory and name.
bool sameFile(const FileLocation& a, const FileLocation& b) {
  if (a.exists && b.exists && a.status.sameFileAs(b.status)) return true;
  return a.directoryStatus.sameFileAs(b.directoryStatus) && a.name == b.name;
}

// An extra output must not overwrite another file of the run, whatever name
// it is given: an absolute path, "../", a link or a hard link.
void refuseAliases(const GameFiles& files, const RunOptions& options) {
  for (const OutputKind kind : everyOutputKind()) {
    const std::optional<FileLocation>& extra = files.outputs[kind];
    if (!extra) continue;
    const std::pair<std::string, const FileLocation*> gameFiles[] = {
        {kDataFileName, &files.data}, {kNameFileName, &files.names}, {kMapFileName, &files.map}};
    std::vector<std::pair<std::string, const FileLocation*>> protectedFiles(std::begin(gameFiles), std::end(gameFiles));
    // Each extra is checked against those before it.
    for (const OutputKind before : everyOutputKind()) {
      if (before == kind) break;
      if (files.outputs[before]) protectedFiles.emplace_back(fileLabelOf(before), &*files.outputs[before]);
    }
    for (const auto& [label, location] : protectedFiles) {
      if (sameFile(*extra, *location)) {
        throw UsageRefusal(optionOf(kind) + "=" + options.outputPaths[kind] + " is the same file as " + label);
      }
    }
  }
}

}  // namespace

void GameFiles::close() {
  if (namesFd.valid()) fs_.release(namesFd);
  if (dataFd.valid()) fs_.release(dataFd);
  namesFd = FileHandle{};
  dataFd = FileHandle{};
  data = names = map = FileLocation{};
  for (std::optional<FileLocation>& output : outputs) output.reset();
  directory.reset();
}

void openGameFiles(FileSystem& fs, const RunOptions& options, GameFiles& files, bool exclusive, bool findOutputs) {
  files.shownDirectory = currentDirectoryForMessages();
  if (const int error = openGameDirectory(fs, ".", files.directory)) {
    failWithError(error, "opening " + files.shownDirectory);
  }
  if (const int error = files.directory->status(files.directoryStatus)) {
    failWithError(error, "opening " + files.shownDirectory);
  }
  if (files.directory->readable()) lockOrRefuse(fs, files, files.directory->fd(), exclusive);
  openDataFile(fs, files, exclusive);
  const std::string place = std::string("reading ") + kDataFileName;
  FileStatus status;
  if (const int error = fs.statOpen(files.dataFd, status)) failWithError(error, place);
  if (status.size > kDataFileLimit) {
    throw RunFailure("obdata.dat is " + std::to_string(status.size) +
                     " bytes, far more than any universe file; Quorvex reads at most " + dataFileLimitText());
  }
  if (const int error = readWhole(fs, files.dataFd, status.size, files.dataImage)) failWithError(error, place);

  if (const int error = locateFile(fs, files.directory, files.shownDirectory, kNameFileName, files.names)) {
    failToLocate(error, files.names, std::string("measuring ") + kNameFileName);
  }
  if (const auto problem = describeIrregularFile(kNameFileName, files.names, false)) throw RunFailure(*problem);
  if (files.names.exists) {
    const int error = openLocated(fs, files.names, O_RDONLY, files.namesFd);
    if (error != 0) failWithError(error, std::string("reading ") + kNameFileName);
  }
  if (!findOutputs) return;

  locateOutput(fs, files, kMapFileName, files.map);
  for (const OutputKind kind : everyOutputKind()) {
    const std::string& path = options.outputPaths[kind];
    if (writesFile(path)) locateOutput(fs, files, path, files.outputs[kind].emplace(), optionOf(kind));
  }
  refuseAliases(files, options);
  if (sameFile(files.map, files.data)) throw RunFailure("UNIVERSE.MAP is the same file as obdata.dat");
}

void removeWhatKilledRunsLeft(FileSystem& fs, GameFiles& files, const std::vector<std::string>* listedNames) {
  // Their old names also count as links, so the files are looked at again.
  std::vector<std::string> ownNames{kNameFileName};
  std::vector<FileLocation*> located{&files.data, &files.map};
  for (std::optional<FileLocation>& output : files.outputs) {
    if (output) located.push_back(&*output);
  }
  for (const FileLocation* location : located) {
    if (files.directoryStatus.sameFileAs(location->directoryStatus)) ownNames.push_back(location->name);
  }
  bool removed = removeStaleTemporaries(fs, *files.directory, ownNames, listedNames);
  // A file that lies in another directory (through a symbolic link) has its
  // temporaries there: they are removed under that directory's lock, which
  // the run then keeps; a directory another run holds is left alone. Files
  // that share such a directory share its lock: a second lock of it, taken
  // through another descriptor, would be refused as another run's.
  std::vector<const FileLocation*> done;
  for (const FileLocation* location : located) {
    if (files.directoryStatus.sameFileAs(location->directoryStatus) || !location->directory->readable()) continue;
    const auto sameDirectory = [&](const FileLocation* other) {
      return other->directoryStatus.sameFileAs(location->directoryStatus);
    };
    if (std::any_of(done.begin(), done.end(), sameDirectory)) continue;
    done.push_back(location);
    if (fs.lockFile(location->directory->fd(), true) != 0) continue;
    std::vector<std::string> names;
    for (const FileLocation* other : located) {
      if (sameDirectory(other)) names.push_back(other->name);
    }
    removed = removeStaleTemporaries(fs, *location->directory, names) || removed;
  }
  if (!removed) return;
  for (FileLocation* location : located) {
    FileStatus now;
    if (location->exists && fs.statAt(location->directory->fd(), location->name, now) == 0 &&
        now.sameFileAs(location->status)) {
      location->status.links = now.links;
    }
  }
}

void refuseFilesThatWouldLoseTheirOwner(FileSystem& fs, const GameFiles& files, const RunOptions& options) {
  if (!options.dryRun) {
    // Root too: another user's file in a shared sticky directory is theirs.
    for (const auto& [label, location] : {std::pair{kDataFileName, &files.data}, std::pair{kMapFileName, &files.map}}) {
      if (const auto problem = describeProtectedFile(label, *location)) throw RunFailure(*problem);
    }
  }
  const OwnerId self = effectiveUserId();
  if (self == 0) return;  // root may give every file to its owner
  struct Written {
    std::string label;
    const FileLocation* location;
  };
  std::vector<Written> written{{kDataFileName, options.dryRun ? nullptr : &files.data},
                               {kMapFileName, options.dryRun ? nullptr : &files.map}};
  for (const OutputKind kind : everyOutputKind()) {
    const std::optional<FileLocation>& output = files.outputs[kind];
    written.push_back({options.outputPaths[kind], output ? &*output : nullptr});
  }
  for (const Written& file : written) {
    if (file.location == nullptr || !file.location->exists || file.location->status.owner == self) continue;
    // Another user's file: a new copy would be this user's, so it must be
    // written in place, which needs write permission.
    FileHandle fd;
    if (const int error = openLocated(fs, *file.location, O_RDWR, fd)) {
      throw RunFailure(file.label + " belongs to another user (uid " + std::to_string(file.location->status.owner) +
                       "), whom a new copy would not belong to, and may not be written in place (" +
                       standardFailureText(error) + "); nothing was changed");
    }
    fs.release(fd);
  }
}

void refuseUnwritableDataFile(FileSystem& fs, const GameFiles& files) {
  if (const int error = tryOpenLocated(fs, files.data, O_WRONLY)) {
    failWithError(error, std::string("writing ") + kDataFileName);
  }
}

}  // namespace quorvex
