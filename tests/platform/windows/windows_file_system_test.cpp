// The Windows file system layer on a real (wine's) file system: what
// Windows does differently from POSIX, where the shared commit and the
// locks must still keep their promises.

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "commit/file_commit.h"
#include "errors/run_failure.h"
#include "files/file_location.h"
#include "platform/system_error.h"
#include "platform/windows/windows_error.h"
#include "platform/windows/windows_file_system.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

FileLocation located(FileSystem& fs, const DirectoryRef& directory, const std::string& path) {
  FileLocation location;
  EXPECT_EQ(locateFile(fs, directory, ".", path, location), 0) << path;
  return location;
}

DirectoryRef gameDirectory(FileSystem& fs) {
  DirectoryRef directory;
  EXPECT_EQ(openGameDirectory(fs, ".", directory), 0);
  return directory;
}

// A run holds obdata.dat open and locked from the start to the end, and
// Windows replaces no open file: the commit must still replace it, and the
// lock must still hold afterwards, on the new file.
TEST(WindowsFileSystem, CommitReplacesTheFileTheRunHoldsOpenAndLocked) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), "the old universe");
  WindowsFileSystem fs;
  const DirectoryRef directory = gameDirectory(fs);
  FileLocation data = located(fs, directory, "obdata.dat");
  int held = -1;
  ASSERT_EQ(openLocated(fs, data, O_RDONLY, held), 0);
  ASSERT_EQ(fs.lockFile(held, true), 0);

  RecordPlace record{directory, {}};
  ASSERT_EQ(fs.statOpen(directory->fd(), record.status), 0);
  std::vector<OutputFile> outputs;
  outputs.push_back({"obdata.dat", data, "the new universe, longer"});
  EXPECT_TRUE(commitOutputs(fs, outputs, &record).empty());

  EXPECT_EQ(readFileBytes(dir.file("obdata.dat")), "the new universe, longer");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"obdata.dat"}) << "no temporary, old name or record left";
  // The run's descriptor now reads the new file, and another opener is
  // still kept out by the lock.
  std::string now;
  EXPECT_EQ(readWhole(fs, held, 64, now), 0);
  EXPECT_EQ(now, "the new universe, longer");
  int other = -1;
  ASSERT_EQ(fs.openFile(directory->fd(), "obdata.dat", O_RDONLY, other), 0);
  EXPECT_EQ(fs.lockFile(other, false), EWOULDBLOCK);
  fs.release(other);
  fs.release(held);
}

// Two runs in one directory, or on one obdata.dat, exclude each other as
// flock makes them do on Linux: shared beside shared, nothing beside the
// exclusive lock, and a lock ends with its descriptor.
TEST(WindowsFileSystem, LocksOfFilesAndDirectoriesExcludeAsOnLinux) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), "universe");
  WindowsFileSystem fs;
  const DirectoryRef directory = gameDirectory(fs);
  for (const bool isDirectory : {false, true}) {
    SCOPED_TRACE(isDirectory ? "directory" : "obdata.dat");
    const auto open = [&]() {
      int fd = -1;
      bool readable = false;
      const int error = isDirectory ? fs.openDirectory(kCurrentDirectoryAt, ".", fd, readable)
                                    : fs.openFile(directory->fd(), "obdata.dat", O_RDONLY, fd);
      EXPECT_EQ(error, 0);
      return fd;
    };
    const int first = open();
    const int second = open();
    EXPECT_EQ(fs.lockFile(first, false), 0);
    EXPECT_EQ(fs.lockFile(second, false), 0) << "shared beside shared";
    fs.release(second);
    const int third = open();
    EXPECT_EQ(fs.lockFile(third, true), EWOULDBLOCK) << "exclusive beside shared";
    fs.release(first);
    const int fourth = open();
    EXPECT_EQ(fs.lockFile(third, true), 0) << "the shared lock ended with its descriptor";
    EXPECT_EQ(fs.lockFile(fourth, false), EWOULDBLOCK) << "shared beside exclusive";
    fs.release(third);
    fs.release(fourth);
  }
}

// Files are named by path under the open game directory: while the run
// holds it, nobody renames it away under the run.
TEST(WindowsFileSystem, TheGameDirectoryStaysWhereItIsWhileHeld) {
  ScratchDirectory dir;
  std::filesystem::create_directory(dir.file("game"));
  const std::wstring game = std::filesystem::path(dir.file("game")).wstring();
  const std::wstring moved = std::filesystem::path(dir.file("moved")).wstring();
  {
    WindowsFileSystem fs;
    int fd = -1;
    bool readable = false;
    ASSERT_EQ(fs.openDirectory(kCurrentDirectoryAt, dir.file("game"), fd, readable), 0);
    EXPECT_FALSE(::MoveFileExW(game.c_str(), moved.c_str(), 0)) << "renamed while held";
    fs.release(fd);
  }
  EXPECT_TRUE(::MoveFileExW(game.c_str(), moved.c_str(), 0)) << "and free once released";
}

// Names are UTF-8 above the layer and UTF-16 on the disk: a name beyond
// ANSI's code page arrives whole, and comes back the same.
TEST(WindowsFileSystem, NamesBeyondAsciiArriveWhole) {
  ScratchDirectory dir;
  const std::string name =
      "N\xc3\xa9"
      "bula \xe2\x98\x83 \xe6\x98\x9f.svg";  // Nébula ☃ 星.svg
  WindowsFileSystem fs;
  const DirectoryRef directory = gameDirectory(fs);
  std::vector<OutputFile> outputs;
  outputs.push_back({name, located(fs, directory, name), "<svg/>"});
  EXPECT_TRUE(commitOutputs(fs, outputs, nullptr).empty());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir.path()) / std::filesystem::u8path(name)));
  std::vector<std::string> names;
  ASSERT_EQ(fs.listDirectory(directory->fd(), names), 0);
  EXPECT_EQ(names, std::vector<std::string>{name});
  const FileLocation again = located(fs, directory, name);
  EXPECT_TRUE(again.exists);
  EXPECT_EQ(again.status.size, 6u);
}

// Windows keeps device names in every directory: an output named after one
// is refused as a device, never written to the device.
TEST(WindowsFileSystem, DeviceNamesAreDevicesInEveryDirectory) {
  ScratchDirectory dir;
  WindowsFileSystem fs;
  const DirectoryRef directory = gameDirectory(fs);
  for (const std::string name : {"NUL", "nul.svg", "CON", "aux.json", "COM1", "lpt9.txt", "CONIN$"}) {
    SCOPED_TRACE(name);
    const FileLocation location = located(fs, directory, name);
    ASSERT_TRUE(location.exists);
    EXPECT_EQ(describeIrregularFile(name, location, true),
              name + " is a character device; Quorvex writes only regular files");
    int fd = -1;
    EXPECT_NE(fs.openFile(directory->fd(), name, O_RDONLY, fd), 0);
  }
  for (const std::string name : {"NULL", "console.svg", "COM0", "LPT10"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(located(fs, directory, name).exists);
  }
}

// Either slash separates the parts of a path on Windows; the file is found
// in the directory it really lies in.
TEST(WindowsFileSystem, BackslashesSeparateThePartsOfAPath) {
  ScratchDirectory dir;
  std::filesystem::create_directory(dir.file("maps"));
  writeFileBytes(dir.file("maps/old.svg"), "old");
  WindowsFileSystem fs;
  const DirectoryRef directory = gameDirectory(fs);
  for (const std::string path : {"maps\\old.svg", "maps/old.svg", ".\\maps\\..\\maps\\old.svg"}) {
    SCOPED_TRACE(path);
    const FileLocation location = located(fs, directory, path);
    EXPECT_TRUE(location.exists);
    EXPECT_EQ(location.name, "old.svg");
    EXPECT_EQ(location.status.size, 3u);
  }
  std::vector<OutputFile> outputs;
  outputs.push_back({"maps\\old.svg", located(fs, directory, "maps\\old.svg"), "new"});
  EXPECT_TRUE(commitOutputs(fs, outputs, nullptr).empty());
  EXPECT_EQ(readFileBytes(dir.file("maps/old.svg")), "new");
  EXPECT_EQ(entriesOf(dir.file("maps")), std::vector<std::string>{"old.svg"});
}

// A read-only file is one that Windows lets nobody change: a commit that
// would replace it fails with nothing changed and nothing left beside it,
// although its old name, a second link to a read-only file, had to go.
TEST(WindowsFileSystem, ReadOnlyFilesAreLeftAsTheyWere) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("run.json"), "{}");
  const std::wstring wide = std::filesystem::path(dir.file("run.json")).wstring();
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
  WindowsFileSystem fs;
  const DirectoryRef directory = gameDirectory(fs);
  EXPECT_EQ(located(fs, directory, "run.json").status.mode, 0444u);
  std::vector<OutputFile> outputs;
  outputs.push_back({"run.json", located(fs, directory, "run.json"), "{\"new\": true}"});
  try {
    static_cast<void>(commitOutputs(fs, outputs, nullptr));
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(std::string(failure.what()), "Path/File access error (writing run.json)");
  }
  EXPECT_EQ(readFileBytes(dir.file("run.json")), "{}");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"run.json"}) << "no temporary or old name left";
  EXPECT_EQ(located(fs, directory, "run.json").status.mode, 0444u) << "still read-only";
}

// Errors with a POSIX number are told as on Linux; the others in the
// system's own words.
TEST(WindowsFileSystem, ErrorsAreToldAsOnLinuxOrInTheSystemsWords) {
  const struct {
    DWORD code;
    std::string text;
  } known[] = {
      {ERROR_FILE_NOT_FOUND, "Path not found"},        {ERROR_PATH_NOT_FOUND, "Path not found"},
      {ERROR_ACCESS_DENIED, "Path/File access error"}, {ERROR_DISK_FULL, "Disk full"},
      {ERROR_HANDLE_DISK_FULL, "Disk full"},           {ERROR_SHARING_VIOLATION, "File is busy"},
      {ERROR_WRITE_PROTECT, "Read-only file system"},  {ERROR_FILENAME_EXCED_RANGE, "File name too long"},
  };
  for (const auto& [code, text] : known) EXPECT_EQ(standardFailureText(errorNumberOf(code)), text) << code;
  const std::string crc = standardFailureText(errorNumberOf(ERROR_CRC));
  EXPECT_EQ(crc.rfind("Device I/O error: ", 0), 0u) << crc;
  EXPECT_GT(crc.size(), std::string("Device I/O error: ").size() + 5) << crc;
  EXPECT_EQ(crc.find("Unknown"), std::string::npos) << crc;
  EXPECT_EQ(crc.find_first_of("\r\n"), std::string::npos) << crc;
  EXPECT_NE(crc.back(), '.') << "the program's message goes on after it";
}

}  // namespace
}  // namespace quorvex::testing
