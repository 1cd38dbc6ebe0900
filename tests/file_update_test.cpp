// Replacing a file whole: obdata.dat and UNIVERSE.MAP are either the old file
// byte for byte or the complete new one, whichever file operation fails; no
// temporary file is left behind; hard links, refused directories and symbolic
// links are honoured; and the whole update costs one read and one write.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/run_sequence.h"
#include "output/game_data_file.h"
#include "platform/file_update.h"
#include "platform/run_failure.h"
#include "support/lattice.h"
#include "support/maze_checks.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

// Passes every call to the real file system, notes it, and refuses the
// operations named in `refuse` with their error.
class RecordingFileSystem : public FileSystem {
 public:
  struct Call {
    std::string operation;
    std::string path;  // the path or directory named, if any
    int fd = -1;
    std::uint64_t size = 0;  // bytes written, or the size asked for
    std::uint64_t offset = 0;
  };

  std::map<std::string, int> refuse;
  std::vector<Call> calls;

  int count(const std::string& operation) const {
    int n = 0;
    for (const Call& c : calls) n += c.operation == operation ? 1 : 0;
    return n;
  }
  // The index of the first call of `operation`, or -1.
  int first(const std::string& operation) const {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].operation == operation) return static_cast<int>(i);
    }
    return -1;
  }
  int last(const std::string& operation) const {
    int found = -1;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].operation == operation) found = static_cast<int>(i);
    }
    return found;
  }

  int fileInfo(const std::string& path, FileInfo& info) override {
    return note({"fileInfo", path}) ? refusal("fileInfo") : real_.fileInfo(path, info);
  }
  int readFile(const std::string& path, std::string& contents) override {
    return note({"readFile", path}) ? refusal("readFile") : real_.readFile(path, contents);
  }
  int createIfMissing(const std::string& path, bool& created) override {
    return note({"createIfMissing", path}) ? refusal("createIfMissing") : real_.createIfMissing(path, created);
  }
  int removeFile(const std::string& path) override {
    return note({"removeFile", path}) ? refusal("removeFile") : real_.removeFile(path);
  }
  int resolvePath(const std::string& path, std::string& resolved) override {
    return note({"resolvePath", path}) ? refusal("resolvePath") : real_.resolvePath(path, resolved);
  }
  int openForWriting(const std::string& path, int& fd) override {
    if (note({"openForWriting", path})) return refusal("openForWriting");
    const int error = real_.openForWriting(path, fd);
    calls.back().fd = fd;
    return error;
  }
  int createTemporary(const std::string& directory, const std::string& stem, std::string& path, int& fd) override {
    if (note({"createTemporary", directory})) return refusal("createTemporary");
    const int error = real_.createTemporary(directory, stem, path, fd);
    calls.back().fd = fd;
    temporaries.push_back(path);
    return error;
  }
  int writeAt(int fd, std::string_view bytes, std::uint64_t offset) override {
    return note({"writeAt", "", fd, bytes.size(), offset}) ? refusal("writeAt") : real_.writeAt(fd, bytes, offset);
  }
  int resize(int fd, std::uint64_t size) override {
    return note({"resize", "", fd, size}) ? refusal("resize") : real_.resize(fd, size);
  }
  int copyAttributes(int fd, const FileInfo& like) override {
    return note({"copyAttributes", "", fd}) ? refusal("copyAttributes") : real_.copyAttributes(fd, like);
  }
  int syncFile(int fd) override { return note({"syncFile", "", fd}) ? refusal("syncFile") : real_.syncFile(fd); }
  int closeFile(int fd) override { return note({"closeFile", "", fd}) ? refusal("closeFile") : real_.closeFile(fd); }
  int renameFile(const std::string& from, const std::string& to) override {
    renames.emplace_back(from, to);
    return note({"renameFile", to}) ? refusal("renameFile") : real_.renameFile(from, to);
  }
  int syncDirectory(const std::string& directory) override {
    return note({"syncDirectory", directory}) ? refusal("syncDirectory") : real_.syncDirectory(directory);
  }

  std::vector<std::string> temporaries;
  std::vector<std::pair<std::string, std::string>> renames;

 private:
  // Notes the call; true when it is to be refused.
  bool note(Call call) {
    const bool refused = refuse.count(call.operation) != 0;
    calls.push_back(std::move(call));
    return refused;
  }
  int refusal(const std::string& operation) const { return refuse.at(operation); }

  PosixFileSystem real_;
};

// A failing file system that also tells how far the update got before the
// failure: whether bytes reached a file and whether a rename was made.
class WatchedFaultyFileSystem : public FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  int completedWrites = 0;
  int completedRenames = 0;

  int writeAt(int fd, std::string_view bytes, std::uint64_t offset) override {
    const int error = FaultyFileSystem::writeAt(fd, bytes, offset);
    if (error == 0) ++completedWrites;
    return error;
  }
  int renameFile(const std::string& from, const std::string& to) override {
    const int error = FaultyFileSystem::renameFile(from, to);
    if (error == 0) ++completedRenames;
    return error;
  }
};

// A full lattice with the Federation's name, ready to be written.
std::unique_ptr<UniverseModel> namedLatticeModel() {
  auto model = latticeModel(0, kScatteredOrder);
  writeNebulaName(model->names[1], std::string(1, '\x0e') + "The Federation");
  return model;
}

// The image writeNewUniverse should leave for `before`.
std::string patched(std::string before, const UniverseModel& model) {
  MemoryConsole console;
  patchUniverseImage(before, model, console);
  return before;
}

std::vector<std::string> entriesOf(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

std::string expectedText(int error) {
  switch (error) {
    case ENOSPC:
      return "Disk full";
    case EIO:
      return "Device I/O error: Input/output error";
    case EACCES:
      return "Path/File access error";
    case EPERM:
      return "Permission denied";
    default:
      return "?";
  }
}

// ---------------------------------------------------------------------------
// Every operation of the update made to fail in turn.

enum class Layout { kPlain, kSymbolicLink, kHardLink };

struct FaultCase {
  const char* name;
  Layout layout;
  int error;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class DataFileFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DataFileFaults, OldFileOrCompleteNewOneAndNoTemporaryLeft) {
  const FaultCase& c = GetParam();
  const auto model = namedLatticeModel();
  const std::string before = sampleUniverse();
  const std::string after = patched(before, *model);
  ASSERT_NE(before, after);
  // The file a failed in-place write leaves: the injected failure wrote the
  // first half of the image.
  const std::string halfWritten = after.substr(0, after.size() / 2) + before.substr(after.size() / 2);

  std::set<std::string> failedOperations;
  bool completed = false;
  for (int failAt = 0; failAt < 100 && !completed; ++failAt) {
    SCOPED_TRACE("failing call " + std::to_string(failAt));
    ScratchDirectory dir;
    std::string file = dir.file("obdata.dat");
    if (c.layout == Layout::kSymbolicLink) {
      std::filesystem::create_directory(dir.file("store"));
      file = dir.file("store/universe.dat");
      std::filesystem::create_symlink("store/universe.dat", dir.file("obdata.dat"));
    }
    writeFileBytes(file, before);
    if (c.layout == Layout::kHardLink) {
      ASSERT_EQ(::link(file.c_str(), dir.file("backup.dat").c_str()), 0);
    }
    const ino_t inode = inodeOf(file);

    WatchedFaultyFileSystem fs(failAt, c.error);
    MemoryConsole console;
    std::optional<RunFailure> failure;
    try {
      writeNewUniverse(fs, "obdata.dat", *model, console);
    } catch (const RunFailure& f) {
      failure = f;
    }

    if (!fs.failed()) {
      // The update ran through without reaching the failing call.
      EXPECT_FALSE(failure.has_value()) << failure->what();
      EXPECT_EQ(readFileBytes(dir.file("obdata.dat")) == after, true);
      completed = true;
    } else {
      const std::string operation = fs.failedOperation();
      SCOPED_TRACE("failing " + operation);
      failedOperations.insert(operation);
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->text(), expectedText(c.error));
      EXPECT_EQ(failure->place(), operation == "readFile" ? "reading obdata.dat" : "writing obdata.dat");

      const std::string now = readFileBytes(dir.file("obdata.dat"));
      if (c.layout == Layout::kHardLink) {
        // Written in place: all links share what happened.
        EXPECT_EQ(readFileBytes(dir.file("backup.dat")) == now, true);
        EXPECT_EQ(inodeOf(file), inode);
        const std::string& expected = operation == "writeAt" ? halfWritten : fs.completedWrites > 0 ? after : before;
        EXPECT_EQ(now == expected, true) << (now == before ? "old" : now == after ? "new" : "mixed");
      } else {
        // Only a failure after the rename leaves the new file.
        const std::string& expected = fs.completedRenames > 0 ? after : before;
        EXPECT_EQ(now == expected, true) << (now == before ? "old" : now == after ? "new" : "mixed");
        EXPECT_EQ(inodeOf(file) == inode, fs.completedRenames == 0);
      }
    }

    std::vector<std::string> expectedEntries{"obdata.dat"};
    if (c.layout == Layout::kHardLink) expectedEntries = {"backup.dat", "obdata.dat"};
    if (c.layout == Layout::kSymbolicLink) {
      expectedEntries = {"obdata.dat", "store"};
      EXPECT_EQ(entriesOf(dir.file("store")), std::vector<std::string>{"universe.dat"});
      EXPECT_TRUE(std::filesystem::is_symlink(dir.file("obdata.dat")));
    }
    EXPECT_EQ(dir.entries(), expectedEntries);
  }
  EXPECT_TRUE(completed);

  // Every step of the update was reached by a failure.
  std::set<std::string> steps{"openForWriting", "closeFile", "readFile", "fileInfo",
                              "resolvePath",    "writeAt",   "syncFile"};
  if (c.layout == Layout::kHardLink) {
    steps.insert("resize");
  } else {
    steps.insert({"createTemporary", "copyAttributes", "renameFile", "syncDirectory"});
  }
  EXPECT_EQ(failedOperations, steps);
}

INSTANTIATE_TEST_SUITE_P(Steps, DataFileFaults,
                         ::testing::Values(FaultCase{"PlainDiskFull", Layout::kPlain, ENOSPC},
                                           FaultCase{"PlainIoError", Layout::kPlain, EIO},
                                           FaultCase{"LinkedDiskFull", Layout::kSymbolicLink, ENOSPC},
                                           FaultCase{"LinkedIoError", Layout::kSymbolicLink, EIO},
                                           FaultCase{"HardLinkedDiskFull", Layout::kHardLink, ENOSPC},
                                           FaultCase{"HardLinkedIoError", Layout::kHardLink, EIO}),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                           return std::string(param.param.name);
                         });

// The map goes through the same replace; a new map is absent until complete.
TEST(MapFileFaults, MissingOrOldMapStaysUntilTheNewOneIsComplete) {
  const std::string map = std::string(8000, '\xc4') + "\r\n";
  for (const bool existed : {false, true}) {
    for (const int error : {ENOSPC, EIO}) {
      bool completed = false;
      for (int failAt = 0; failAt < 100 && !completed; ++failAt) {
        SCOPED_TRACE(std::string(existed ? "old map" : "no map") + ", failing call " + std::to_string(failAt));
        ScratchDirectory dir;
        if (existed) writeFileBytes(dir.file("UNIVERSE.MAP"), "old map\r\n");
        WatchedFaultyFileSystem fs(failAt, error);
        std::optional<RunFailure> failure;
        try {
          replaceFileContents(fs, "UNIVERSE.MAP", map, "writing UNIVERSE.MAP");
        } catch (const RunFailure& f) {
          failure = f;
        }
        if (!fs.failed()) {
          EXPECT_FALSE(failure.has_value());
          completed = true;
        } else {
          ASSERT_TRUE(failure.has_value()) << fs.failedOperation();
          EXPECT_EQ(failure->text(), expectedText(error));
          EXPECT_EQ(failure->place(), "writing UNIVERSE.MAP");
        }
        const bool renamed = !fs.failed() || fs.completedRenames > 0;
        if (renamed) {
          EXPECT_EQ(readFileBytes(dir.file("UNIVERSE.MAP")) == map, true);
        } else if (existed) {
          EXPECT_EQ(readFileBytes(dir.file("UNIVERSE.MAP")), "old map\r\n");
        } else {
          EXPECT_FALSE(fileExists(dir.file("UNIVERSE.MAP")));
        }
        EXPECT_EQ(dir.entries(),
                  renamed || existed ? std::vector<std::string>{"UNIVERSE.MAP"} : std::vector<std::string>{});
      }
      EXPECT_TRUE(completed);
    }
  }
}

// ---------------------------------------------------------------------------
// Refusals.

TEST(DataFileRefusal, WriteAccessRefusedBeforeAnythingHappens) {
  const auto model = namedLatticeModel();
  for (const int error : {EACCES, ENOSPC, EIO}) {
    SCOPED_TRACE(error);
    ScratchDirectory dir;
    const std::string before = sampleUniverse();
    writeFileBytes(dir.file("obdata.dat"), before);
    FaultyFileSystem fs(0, error);
    MemoryConsole console;
    try {
      writeNewUniverse(fs, "obdata.dat", *model, console);
      ADD_FAILURE() << "no failure";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.text(), expectedText(error));
      EXPECT_EQ(failure.place(), "writing obdata.dat");
    }
    EXPECT_EQ(fs.failedOperation(), "openForWriting");
    EXPECT_EQ(fs.calls(), 1);  // nothing read, nothing created
    EXPECT_EQ(console.output(), "");
    EXPECT_EQ(readFileBytes(dir.file("obdata.dat")) == before, true);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"obdata.dat"});
  }
}

// A whole run on a file it may not write ends with the standard text, exit
// status 1, and neither output file touched.
TEST(DataFileRefusal, RunEndsWithAccessErrorAndNothingChanged) {
  const struct {
    int error;
    const char* message;
  } cases[] = {{EACCES, "Path/File access error (writing obdata.dat)"},
               {EROFS, "Read-only file system (writing obdata.dat)"},
               {EPERM, "Permission denied (writing obdata.dat)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ScratchDirectory dir;
    const std::string before = sampleUniverse();
    writeFileBytes(dir.file("obdata.dat"), before);
    RecordingFileSystem fs;
    fs.refuse["openForWriting"] = c.error;
    MemoryConsole console("250\rY1\r");
    RunOptions options;
    options.seed = 5;
    EXPECT_EQ(runQuorvex(console, fs, options), 1);
    EXPECT_NE(console.output().find(std::string("\r\n") + c.message + "\r\n"), std::string::npos) << console.output();
    EXPECT_EQ(console.output().find("Writing new universe"), std::string::npos);
    EXPECT_EQ(readFileBytes(dir.file("obdata.dat")) == before, true);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"obdata.dat"});
    EXPECT_EQ(fs.count("createTemporary"), 0);
  }
}

// A directory that refuses new files: the file is written in place instead,
// unless there is no file to write into.
TEST(TemporaryRefused, AccessRefusalFallsBackToWritingInPlace) {
  const auto model = namedLatticeModel();
  for (const int error : {EACCES, EPERM}) {
    SCOPED_TRACE(error);
    ScratchDirectory dir;
    const std::string before = sampleUniverse(500, 600, 700, 800, 20000);
    writeFileBytes(dir.file("obdata.dat"), before);
    const ino_t inode = inodeOf(dir.file("obdata.dat"));
    RecordingFileSystem fs;
    fs.refuse["createTemporary"] = error;
    MemoryConsole console;
    writeNewUniverse(fs, "obdata.dat", *model, console);
    EXPECT_EQ(readFileBytes(dir.file("obdata.dat")) == patched(before, *model), true);
    EXPECT_EQ(inodeOf(dir.file("obdata.dat")), inode);
    EXPECT_EQ(fs.count("renameFile"), 0);
    // Extended to full length before the one write.
    ASSERT_EQ(fs.count("resize"), 1);
    EXPECT_EQ(fs.calls[static_cast<std::size_t>(fs.first("resize"))].size, kUniverseFileSize);
    EXPECT_LT(fs.first("resize"), fs.last("writeAt"));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"obdata.dat"});
  }
}

TEST(TemporaryRefused, OtherErrorsAndMissingFilesFail) {
  const struct {
    const char* file;
    bool exists;
    int error;
  } cases[] = {{"obdata.dat", true, ENOSPC},
               {"obdata.dat", true, EIO},
               {"UNIVERSE.MAP", false, EACCES},
               {"UNIVERSE.MAP", false, EPERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.error));
    ScratchDirectory dir;
    if (c.exists) writeFileBytes(dir.file(c.file), "old content");
    RecordingFileSystem fs;
    fs.refuse["createTemporary"] = c.error;
    try {
      replaceFileContents(fs, c.file, "new content", std::string("writing ") + c.file);
      ADD_FAILURE() << "no failure";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.text(), expectedText(c.error));
      EXPECT_EQ(failure.place(), std::string("writing ") + c.file);
    }
    EXPECT_EQ(fs.count("writeAt"), 0);
    if (c.exists) {
      EXPECT_EQ(readFileBytes(dir.file(c.file)), "old content");
    } else {
      EXPECT_FALSE(fileExists(dir.file(c.file)));
    }
  }
}

// ---------------------------------------------------------------------------
// The order and the cost of a successful update.

TEST(DataFileUpdate, OneReadOneWriteThenSyncRenameAndDirectorySync) {
  ScratchDirectory dir;
  std::filesystem::create_directory(dir.file("store"));
  std::filesystem::create_symlink("store/universe.dat", dir.file("obdata.dat"));
  const std::string before = sampleUniverse();
  writeFileBytes(dir.file("store/universe.dat"), before);
  const std::string store = std::filesystem::canonical(dir.file("store")).string();
  const auto model = namedLatticeModel();

  RecordingFileSystem fs;
  MemoryConsole console;
  writeNewUniverse(fs, "obdata.dat", *model, console);
  EXPECT_EQ(readFileBytes(dir.file("obdata.dat")) == patched(before, *model), true);

  // The refusal check comes first and writes nothing.
  ASSERT_FALSE(fs.calls.empty());
  EXPECT_EQ(fs.calls[0].operation, "openForWriting");
  EXPECT_EQ(fs.calls[1].operation, "closeFile");
  EXPECT_EQ(fs.calls[1].fd, fs.calls[0].fd);

  EXPECT_EQ(fs.count("readFile"), 1);
  ASSERT_EQ(fs.count("writeAt"), 1);
  const auto& write = fs.calls[static_cast<std::size_t>(fs.first("writeAt"))];
  EXPECT_EQ(write.size, kUniverseFileSize);
  EXPECT_EQ(write.offset, 0u);
  EXPECT_EQ(fs.count("resize"), 0);

  // The temporary lies beside the link's target, is written, given the old
  // file's attributes and synced before it replaces the target; then the
  // target's directory is synced.
  ASSERT_EQ(fs.count("createTemporary"), 1);
  EXPECT_EQ(fs.calls[static_cast<std::size_t>(fs.first("createTemporary"))].path, store);
  ASSERT_EQ(fs.temporaries.size(), 1u);
  EXPECT_EQ(std::filesystem::path(fs.temporaries[0]).parent_path(), store);
  ASSERT_EQ(fs.renames.size(), 1u);
  EXPECT_EQ(fs.renames[0].first, fs.temporaries[0]);
  EXPECT_EQ(fs.renames[0].second, store + "/universe.dat");
  const int temporaryFd = fs.calls[static_cast<std::size_t>(fs.first("createTemporary"))].fd;
  EXPECT_EQ(write.fd, temporaryFd);
  const int sync = fs.last("syncFile");
  ASSERT_GE(sync, 0);
  EXPECT_EQ(fs.calls[static_cast<std::size_t>(sync)].fd, temporaryFd);
  EXPECT_LT(fs.first("writeAt"), sync);
  EXPECT_LT(fs.first("copyAttributes"), fs.first("renameFile"));
  EXPECT_LT(sync, fs.first("renameFile"));
  EXPECT_LT(fs.last("closeFile"), fs.first("renameFile"));
  ASSERT_EQ(fs.count("syncDirectory"), 1);
  EXPECT_GT(fs.first("syncDirectory"), fs.first("renameFile"));
  EXPECT_EQ(fs.calls[static_cast<std::size_t>(fs.first("syncDirectory"))].path, store);
  EXPECT_EQ(fs.count("removeFile"), 0);
}

TEST(DataFileUpdate, HardLinkedFileCostsOneResizeAndOneWrite) {
  ScratchDirectory dir;
  const std::string before = sampleUniverse(500, 600, 700, 800, 20000);
  writeFileBytes(dir.file("obdata.dat"), before);
  ASSERT_EQ(::link(dir.file("obdata.dat").c_str(), dir.file("backup.dat").c_str()), 0);
  const auto model = namedLatticeModel();

  RecordingFileSystem fs;
  MemoryConsole console;
  writeNewUniverse(fs, "obdata.dat", *model, console);
  const std::string after = patched(before, *model);
  EXPECT_EQ(readFileBytes(dir.file("obdata.dat")) == after, true);
  EXPECT_EQ(readFileBytes(dir.file("backup.dat")) == after, true);

  EXPECT_EQ(fs.count("readFile"), 1);
  EXPECT_EQ(fs.count("createTemporary"), 0);
  EXPECT_EQ(fs.count("renameFile"), 0);
  ASSERT_EQ(fs.count("resize"), 1);
  ASSERT_EQ(fs.count("writeAt"), 1);
  EXPECT_EQ(fs.calls[static_cast<std::size_t>(fs.first("writeAt"))].size, kUniverseFileSize);
  EXPECT_LT(fs.first("resize"), fs.first("writeAt"));
  EXPECT_LT(fs.first("writeAt"), fs.last("syncFile"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"backup.dat", "obdata.dat"}));
}

// In place, a shorter content still leaves exactly that content.
TEST(FileReplace, HardLinkedFileTakesAShorterContent) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("UNIVERSE.MAP"), std::string(10000, 'x'));
  ASSERT_EQ(::link(dir.file("UNIVERSE.MAP").c_str(), dir.file("copy.map").c_str()), 0);
  PosixFileSystem fs;
  replaceFileContents(fs, "UNIVERSE.MAP", "short\r\n", "writing UNIVERSE.MAP");
  EXPECT_EQ(readFileBytes(dir.file("UNIVERSE.MAP")), "short\r\n");
  EXPECT_EQ(readFileBytes(dir.file("copy.map")), "short\r\n");
}

TEST(FileReplace, NewFileGetsTheDefaultPermissions) {
  ScratchDirectory dir;
  const mode_t old = ::umask(027);
  PosixFileSystem fs;
  replaceFileContents(fs, "UNIVERSE.MAP", "map\r\n", "writing UNIVERSE.MAP");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("UNIVERSE.MAP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(readFileBytes(dir.file("UNIVERSE.MAP")), "map\r\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"UNIVERSE.MAP"});
}

}  // namespace
}  // namespace quorvex::testing
