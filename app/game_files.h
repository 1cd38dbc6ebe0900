#pragma once
// The files of one run, found, checked and opened before the dialogue: the
// game's directory (locked), obdata.dat read once, nebulae.txt when present,
// and the places of the files the run will write.

#include <optional>
#include <string>

#include "app/run_sequence.h"
#include "platform/file_location.h"
#include "platform/file_system.h"

namespace quorvex {

class GameFiles {
 public:
  explicit GameFiles(FileSystem& fs) : fs_(fs) {}
  ~GameFiles();
  GameFiles(const GameFiles&) = delete;
  GameFiles& operator=(const GameFiles&) = delete;

  DirectoryRef directory;  // the game's directory
  FileStatus directoryStatus;
  std::string shownDirectory;  // as messages name it
  FileLocation data;
  std::string dataImage;  // obdata.dat as read at the start
  FileLocation names;
  int namesFd = -1;  // nebulae.txt, open for reading when it exists
  FileLocation map;
  std::optional<FileLocation> svg;
  std::optional<FileLocation> report;

  int dataFd = -1;  // obdata.dat, open for reading; it holds the lock when the directory cannot

 private:
  FileSystem& fs_;
};

// The refusal of a run that another one in the same directory holds off.
std::string lockRefusalText(const std::string& shownDirectory);

// Opens the current directory as the game's directory, takes its lock
// (exclusive for a run, shared for a check), reads obdata.dat whole, opens
// nebulae.txt and finds the output files of `options`. Throws RunFailure,
// having changed nothing.
void openGameFiles(FileSystem& fs, const RunOptions& options, GameFiles& files, bool exclusive = true);

// Refuses an obdata.dat the run may not write, before anything is written.
void refuseUnwritableDataFile(FileSystem& fs, const GameFiles& files);

}  // namespace quorvex
