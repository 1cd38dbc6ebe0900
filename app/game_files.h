#pragma once
// The files of one run, found, checked and opened before the dialogue: the
// game's directory (locked), obdata.dat read once, nebulae.txt when present,
// and the places of the files the run will write.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/run_sequence.h"
#include "errors/run_failure.h"
#include "files/file_location.h"
#include "platform/file_system.h"

namespace quorvex {

class GameFiles {
 public:
  explicit GameFiles(FileSystem& fs) : fs_(fs) {}
  ~GameFiles() { close(); }
  GameFiles(const GameFiles&) = delete;
  GameFiles& operator=(const GameFiles&) = delete;

  DirectoryRef directory;  // the game's directory
  FileStatus directoryStatus;
  std::string shownDirectory;  // as messages name it
  FileLocation data;
  std::string dataImage;  // obdata.dat as read at the start
  FileLocation names;
  FileHandle namesFd;  // nebulae.txt, open for reading when it exists
  FileLocation map;
  // The file of each extra output (kOutputKinds) that writes one.
  std::array<std::optional<FileLocation>, kOutputKindCount> outputs;

  FileHandle dataFd;  // obdata.dat, open for reading; it holds the lock when the directory cannot

  // Releases every handle and lock, for opening the files again.
  void close();

 private:
  FileSystem& fs_;
};

// Opens the current directory as the game's directory, takes its lock
// (exclusive for a run, shared for a dry run or a check), reads obdata.dat
// whole, opens nebulae.txt and, unless `findOutputs` is false, finds the
// output files of `options`. Refuses what is not a regular file (an output
// may also be absent), an obdata.dat larger than kDataFileLimit, and, as
// UsageRefusal, an extra output that is the same file as another file of
// the run. Throws RunFailure, having changed nothing.
void openGameFiles(FileSystem& fs, const RunOptions& options, GameFiles& files, bool exclusive = true,
                   bool findOutputs = true);

// Removes the temporaries and old names that killed runs left beside the
// game's files in its directory; `listedNames`, when given, are the game
// directory's names as listed before (removeStaleTemporaries).
// REQUIRES: openGameFiles has taken the exclusive lock.
void removeWhatKilledRunsLeft(FileSystem& fs, GameFiles& files, const std::vector<std::string>* listedNames = nullptr);

// Refuses, before the dialogue, a file the run would write that belongs to
// another user and may not be written in place: a new copy would lose its
// owner. (The game's files only when the run writes them.)
void refuseFilesThatWouldLoseTheirOwner(FileSystem& fs, const GameFiles& files, const RunOptions& options);

// Refuses an obdata.dat the run may not write, before anything is written.
void refuseUnwritableDataFile(FileSystem& fs, const GameFiles& files);

}  // namespace quorvex
