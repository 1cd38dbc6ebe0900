// The commit of a run's outputs: every new content written and synced beside
// its target before the first rename, the renames one right after the other
// with obdata.dat last, each directory synced once; symbolic links followed,
// hard links and refused directories written in place, permissions kept,
// sparse files kept sparse.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/run_sequence.h"
#include "commit/commit_record.h"
#include "commit/file_commit.h"
#include "platform/system_error.h"
#include "support/maze_checks.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

// Passes every call to the real file system, notes it, and refuses the
// operations named in `refuse` with their error.
class RecordingFileSystem : public PosixFileSystem {
 public:
  struct Call {
    std::string operation;
    std::string name;  // the file named, if any
    FileHandle fd;     // the handle used or made
  };

  std::map<std::string, int> refuse;
  std::vector<Call> calls;
  std::uint64_t freeBytes = UINT64_MAX;
  // Whether the file system counts as one that keeps its changes in order
  // (whatever the disk under the test is).
  bool inOrder = false;

  int count(const std::string& operation) const {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.operation == operation; }));
  }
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
  std::vector<std::string> namesOf(const std::string& operation) const {
    std::vector<std::string> names;
    for (const Call& c : calls) {
      if (c.operation == operation) names.push_back(c.name);
    }
    return names;
  }

  int openFile(FileHandle at, const std::string& name, int flags, FileHandle& fd) override {
    if (note("openFile", name)) return refusal("openFile");
    const int error = PosixFileSystem::openFile(at, name, flags, fd);
    calls.back().fd = fd;
    return error;
  }
  int createUnnamed(FileHandle at, FileHandle& fd) override {
    if (note("createUnnamed", "")) return refusal("createUnnamed");
    const int error = PosixFileSystem::createUnnamed(at, fd);
    calls.back().fd = fd;
    return error;
  }
  int createNamed(FileHandle at, const std::string& name, FileHandle& fd) override {
    if (note("createNamed", name)) return refusal("createNamed");
    const int error = PosixFileSystem::createNamed(at, name, fd);
    calls.back().fd = fd;
    return error;
  }
  int nameUnnamed(FileHandle fd, FileHandle at, const std::string& name) override {
    return note("nameUnnamed", name, fd) ? refusal("nameUnnamed") : PosixFileSystem::nameUnnamed(fd, at, name);
  }
  int linkFile(FileHandle at, const std::string& from, const std::string& to) override {
    return note("linkFile", to) ? refusal("linkFile") : PosixFileSystem::linkFile(at, from, to);
  }
  int renameFile(FileHandle at, const std::string& from, const std::string& to) override {
    return note("renameFile", to) ? refusal("renameFile") : PosixFileSystem::renameFile(at, from, to);
  }
  int exchangeFiles(FileHandle at, const std::string& a, const std::string& b) override {
    return note("exchangeFiles", b) ? refusal("exchangeFiles") : PosixFileSystem::exchangeFiles(at, a, b);
  }
  int removeFile(FileHandle at, const std::string& name) override {
    return note("removeFile", name) ? refusal("removeFile") : PosixFileSystem::removeFile(at, name);
  }
  int freeSpace(FileHandle fd, std::uint64_t& bytes) override {
    if (note("freeSpace", "", fd)) return refusal("freeSpace");
    bytes = freeBytes;
    return 0;
  }
  int writeAt(FileHandle fd, std::string_view bytes, std::uint64_t offset) override {
    return note("writeAt", std::to_string(bytes.size()), fd) ? refusal("writeAt")
                                                             : PosixFileSystem::writeAt(fd, bytes, offset);
  }
  int resize(FileHandle fd, std::uint64_t size) override {
    return note("resize", std::to_string(size), fd) ? refusal("resize") : PosixFileSystem::resize(fd, size);
  }
  int copyAttributes(FileHandle fd, const FileStatus& like) override {
    return note("copyAttributes", "", fd) ? refusal("copyAttributes") : PosixFileSystem::copyAttributes(fd, like);
  }
  int syncFile(FileHandle fd) override {
    return note("syncFile", "", fd) ? refusal("syncFile") : PosixFileSystem::syncFile(fd);
  }
  int syncDirectory(FileHandle at) override {
    return note("syncDirectory", "", at) ? refusal("syncDirectory") : PosixFileSystem::syncDirectory(at);
  }
  int setAttribute(FileHandle fd, const std::string& key, std::string_view value) override {
    return note("setAttribute", key, fd) ? refusal("setAttribute") : PosixFileSystem::setAttribute(fd, key, value);
  }
  bool keepsChangesInOrder(FileHandle) override { return inOrder; }

 private:
  bool note(const char* operation, const std::string& name, FileHandle fd = FileHandle{}) {
    calls.push_back({operation, name, fd});
    return refuse.count(operation) != 0;
  }
  int refusal(const std::string& operation) const { return refuse.at(operation); }
};

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

struct RunOutcome {
  int status = -1;
  std::string output;
};

RunOutcome runWith(FileSystem& fs, const std::string& svg = "", const std::string& report = "") {
  MemoryConsole console("250\rY1\r");
  RunOptions options;
  options.seed = 99;
  options.outputPaths[quorvex::kSvgOutput] = svg;
  options.outputPaths[quorvex::kReportOutput] = report;
  RunOutcome outcome;
  outcome.status = runQuorvex(console, fs, options);
  outcome.output = console.output();
  return outcome;
}

// The position of the call `operation` on `name`, or -1.
int indexOf(const RecordingFileSystem& fs, const std::string& operation, const std::string& name) {
  for (std::size_t i = 0; i < fs.calls.size(); ++i) {
    if (fs.calls[i].operation == operation && fs.calls[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// The whole commit of a run with the picture and the report, in order, on
// a file system known to keep its changes in order and on one that is not.
TEST(Commit, EverythingPreparedBeforeTheFirstRenameAndObdataRenamedLast) {
  for (const bool inOrder : {true, false}) {
    SCOPED_TRACE(inOrder ? "changes kept in order" : "order unknown");
    ScratchDirectory dir;
    writeFileBytes(dir.file(kDataFileName), sampleUniverse());
    writeFileBytes(dir.file(kMapFileName), "old map\r\n");
    RecordingFileSystem fs;
    fs.inOrder = inOrder;
    const RunOutcome run = runWith(fs, "u.svg", "r.json");
    ASSERT_EQ(run.status, 0) << run.output;

    // The record first, naming what follows; then four named temporaries,
    // each written, given attributes and synced.
    const std::vector<std::string> created = fs.namesOf("createNamed");
    ASSERT_EQ(created.size(), 5u);
    EXPECT_EQ(created[0], ".quorvex-commit");
    for (std::size_t i = 1; i < created.size(); ++i)
      EXPECT_NE(created[i].find(".new-"), std::string::npos) << created[i];
    EXPECT_EQ(fs.count("createUnnamed"), 0);
    // The record is given its mode (writable by its owner only) as it is
    // made; the two files that existed get theirs, the new ones keep what
    // their creation gave them.
    EXPECT_EQ(fs.count("copyAttributes"), 3);
    EXPECT_EQ(fs.first("copyAttributes"), indexOf(fs, "createNamed", ".quorvex-commit") + 1);
    const std::vector<std::string> stages = fs.namesOf("setAttribute");
    EXPECT_EQ(stages, (std::vector<std::string>{"user.quorvex.intent", "user.quorvex.commit"}));
    const int intent = indexOf(fs, "setAttribute", "user.quorvex.intent");
    EXPECT_LT(intent, indexOf(fs, "createNamed", created[1]));
    // Where the order is unknown, the intent is synced (the file and its
    // name) before the first temporary is made.
    if (!inOrder) {
      EXPECT_EQ(fs.calls[static_cast<std::size_t>(intent) + 1].operation, "syncFile");
      EXPECT_EQ(fs.calls[static_cast<std::size_t>(intent) + 2].operation, "syncDirectory");
    }
    const int firstRename = fs.first("renameFile");
    ASSERT_GE(firstRename, 0);
    // The commit point: the record's "finish", written after every
    // temporary and old name is made and synced, before the first rename.
    const int record = indexOf(fs, "setAttribute", "user.quorvex.commit");
    EXPECT_GT(record, fs.last("linkFile"));
    EXPECT_GT(record, fs.first("syncFile") + 3);
    EXPECT_LT(fs.last("writeAt"), firstRename);
    if (inOrder) {
      EXPECT_LT(fs.last("syncFile"), firstRename);
    } else {
      // The names synced before it, and the record itself after it.
      EXPECT_EQ(fs.calls[static_cast<std::size_t>(record) - 1].operation, "syncDirectory");
      EXPECT_EQ(fs.calls[static_cast<std::size_t>(record) + 1].operation, "syncFile");
      EXPECT_EQ(record + 2, firstRename);
    }
    // The renames come one right after the other, obdata.dat last.
    EXPECT_EQ(fs.namesOf("renameFile"), (std::vector<std::string>{"u.svg", "r.json", kMapFileName, kDataFileName}));
    EXPECT_EQ(fs.last("renameFile") - firstRename, 3);
    // Only the two files that existed got an old name, removed after the
    // renames; the record goes last, and the directory is synced after it.
    ASSERT_EQ(fs.count("linkFile"), 2);
    const std::vector<std::string> removed = fs.namesOf("removeFile");
    ASSERT_EQ(removed.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_NE(removed[i].find(".old-"), std::string::npos) << removed[i];
    EXPECT_EQ(removed[2], ".quorvex-commit");
    EXPECT_GT(fs.first("removeFile"), fs.last("renameFile"));
    // In order: one sync at the end. Otherwise also after the intent, before
    // the commit point, after the renames and before the record goes.
    EXPECT_EQ(fs.count("syncDirectory"), inOrder ? 1 : 5);
    EXPECT_GT(fs.last("syncDirectory"), fs.last("removeFile"));
    if (!inOrder) {
      EXPECT_LT(fs.first("syncDirectory"), fs.first("renameFile"));
      const int recordRemoved = indexOf(fs, "removeFile", ".quorvex-commit");
      EXPECT_EQ(fs.calls[static_cast<std::size_t>(recordRemoved) - 1].operation, "syncDirectory");
      EXPECT_EQ(fs.calls[static_cast<std::size_t>(firstRename) + 4].operation, "syncDirectory");
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{kMapFileName, kDataFileName, "r.json", "u.svg"}));
  }
}

// obdata.dat as a link into another directory: the target is replaced there,
// the link stays. Where the order is unknown, that directory is synced
// before the commit point (its new names), after the renames and after
// removing the old name, each before the record goes; the game's directory
// also after the intent and at the end. In order, on one file system, the
// one sync at the end puts all on the disk.
TEST(Commit, SymbolicLinkKeepsPointingAtTheUpdatedFile) {
  for (const bool inOrder : {true, false}) {
    SCOPED_TRACE(inOrder ? "changes kept in order" : "order unknown");
    ScratchDirectory dir;
    std::filesystem::create_directory(dir.file("store"));
    std::filesystem::create_symlink("store/universe.dat", dir.file(kDataFileName));
    const std::string before = sampleUniverse();
    writeFileBytes(dir.file("store/universe.dat"), before);
    RecordingFileSystem fs;
    fs.inOrder = inOrder;
    const RunOutcome run = runWith(fs);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(kDataFileName)));
    EXPECT_EQ(universeProblem(before, readFileBytes(dir.file("store/universe.dat"))), "");
    EXPECT_EQ(entriesOf(dir.file("store")), std::vector<std::string>{"universe.dat"});
    EXPECT_EQ(fs.namesOf("renameFile"), (std::vector<std::string>{kMapFileName, "universe.dat"}));
    EXPECT_EQ(fs.count("syncDirectory"), inOrder ? 1 : 8);
    // The record names the temporary in the other directory before it is made.
    const std::vector<std::string> created = fs.namesOf("createNamed");
    ASSERT_EQ(created.size(), 3u);
    EXPECT_EQ(created[0], ".quorvex-commit");
    for (std::size_t i = 1; i < created.size(); ++i) {
      EXPECT_LT(indexOf(fs, "setAttribute", "user.quorvex.intent"), indexOf(fs, "createNamed", created[i]));
    }
  }
}

// A file with a second hard link is written in place so that both names see
// the new content; its length follows the new content, shorter or longer.
TEST(Commit, HardLinkedFilesAreWrittenInPlace) {
  ScratchDirectory dir;
  const std::string before = sampleUniverse(500, 600, 700, 800, 20000);
  writeFileBytes(dir.file(kDataFileName), before);
  writeFileBytes(dir.file(kMapFileName), std::string(10000, 'x'));
  ASSERT_EQ(::link(dir.file(kDataFileName).c_str(), dir.file("backup.dat").c_str()), 0);
  ASSERT_EQ(::link(dir.file(kMapFileName).c_str(), dir.file("copy.map").c_str()), 0);
  const ino_t dataInode = inodeOf(dir.file(kDataFileName));
  RecordingFileSystem fs;
  fs.inOrder = true;  // no file system orders an in-place write's data: the record is synced anyway
  const RunOutcome run = runWith(fs);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string after = readFileBytes(dir.file(kDataFileName));
  EXPECT_EQ(after.size(), 145122u);
  EXPECT_EQ(universeProblem(before, after), "");
  EXPECT_EQ(readFileBytes(dir.file("backup.dat")) == after, true);
  EXPECT_EQ(inodeOf(dir.file(kDataFileName)), dataInode);
  EXPECT_EQ(readFileBytes(dir.file("copy.map")), readFileBytes(dir.file(kMapFileName)));
  EXPECT_EQ(mapProblem(after, readFileBytes(dir.file(kMapFileName))), "");
  EXPECT_EQ(fs.count("createUnnamed"), 0);
  EXPECT_EQ(fs.count("renameFile"), 0);
  EXPECT_EQ(fs.count("freeSpace"), 2);
  // The space is measured, and the new and old content of each file put
  // beside it, before the record's commit point, which is synced; only
  // then is either file written.
  const int record = indexOf(fs, "setAttribute", "user.quorvex.commit");
  EXPECT_LT(fs.last("freeSpace"), record);
  EXPECT_EQ(fs.calls[static_cast<std::size_t>(record) + 1].operation, "syncFile");
  const std::vector<std::string> copies = fs.namesOf("createNamed");
  ASSERT_EQ(copies.size(), 5u);
  EXPECT_EQ(copies[0], ".quorvex-commit");
  for (std::size_t i = 1; i < 5; ++i) {
    EXPECT_TRUE(copies[i].find(".new-") != std::string::npos || copies[i].find(".old-") != std::string::npos)
        << copies[i];
    EXPECT_LT(indexOf(fs, "createNamed", copies[i]), record);
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{kMapFileName, "backup.dat", "copy.map", kDataFileName}));
}

// An in-place write compares the new content with the old block by block:
// a difference in any byte of a block, its first and its last included,
// rewrites that block; the file ends as the new content.
TEST(Commit, InPlaceWriteFindsADifferenceAnywhereInABlock) {
  for (const std::size_t at :
       {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, std::size_t{8191}, std::size_t{9999}}) {
    SCOPED_TRACE("differing at byte " + std::to_string(at));
    ScratchDirectory dir;
    std::string before(10000, 'o');
    for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<char>('a' + i % 23);
    std::string after = before;
    after[at] = '#';
    writeFileBytes(dir.file("f"), before);
    PosixFileSystem fs;
    FileHandle fd;
    ASSERT_EQ(fs.openFile(FileHandle::currentDirectory(), dir.file("f"), O_RDWR, fd), 0);
    std::size_t writtenTo = 0;
    EXPECT_EQ(writeChangedBlocks(fs, fd, after, before, &writtenTo), 0);
    fs.release(fd);
    EXPECT_EQ(readFileBytes(dir.file("f")) == after, true);
    EXPECT_EQ(writtenTo, std::min<std::size_t>(after.size(), (at / 4096 + 1) * 4096));
  }
}

// Too little free space for the growth of an in-place file: refused before
// a byte is written.
TEST(Commit, InPlaceWriteRefusedWhenTheSpaceIsShort) {
  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  writeFileBytes(dir.file(kMapFileName), "old map\r\n");
  ASSERT_EQ(::link(dir.file(kMapFileName).c_str(), dir.file("copy.map").c_str()), 0);
  const std::string data = readFileBytes(dir.file(kDataFileName));
  RecordingFileSystem fs;
  fs.freeBytes = 4096;  // the map grows by more than one block
  const RunOutcome run = runWith(fs);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("Disk full (writing UNIVERSE.MAP)"), std::string::npos) << run.output;
  EXPECT_EQ(fs.count("renameFile"), 0);
  EXPECT_EQ(readFileBytes(dir.file(kMapFileName)), "old map\r\n");
  EXPECT_EQ(readFileBytes(dir.file(kDataFileName)) == data, true);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{kMapFileName, "copy.map", kDataFileName}));
}

// A directory that refuses new files: existing files are written in place;
// an output that does not exist yet cannot be, and the run fails unchanged.
TEST(Commit, RefusedDirectoryWritesExistingFilesInPlace) {
  for (const bool mapExists : {true, false}) {
    SCOPED_TRACE(mapExists ? "old map" : "no map");
    ScratchDirectory dir;
    writeFileBytes(dir.file(kDataFileName), sampleUniverse());
    if (mapExists) writeFileBytes(dir.file(kMapFileName), "old map\r\n");
    const std::string data = readFileBytes(dir.file(kDataFileName));
    RecordingFileSystem fs;
    fs.refuse["createNamed"] = EACCES;
    const RunOutcome run = runWith(fs);
    if (mapExists) {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(mapProblem(readFileBytes(dir.file(kDataFileName)), readFileBytes(dir.file(kMapFileName))), "");
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.output.find("Path/File access error (writing UNIVERSE.MAP)"), std::string::npos) << run.output;
      EXPECT_EQ(readFileBytes(dir.file(kDataFileName)) == data, true);
    }
    EXPECT_EQ(fs.count("renameFile"), 0);
    EXPECT_EQ(dir.entries().size(), mapExists ? 2u : 1u);
  }
}

// Without O_TMPFILE the temporaries are named; none outlives the run.
TEST(Commit, NamedTemporariesWhereUnnamedOnesCannotBeMade) {
  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  RecordingFileSystem fs;
  fs.refuse["createUnnamed"] = EOPNOTSUPP;
  const RunOutcome run = runWith(fs);
  ASSERT_EQ(run.status, 0) << run.output;
  // The two; the record rides on the data file's.
  ASSERT_EQ(fs.count("createNamed"), 2);
  for (const std::string& name : fs.namesOf("createNamed")) {
    EXPECT_TRUE(name.rfind(".UNIVERSE.MAP.new-", 0) == 0 || name == ".obdata.dat.new-commit") << name;
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{kMapFileName, kDataFileName}));
}

// A file that may not be written is refused before anything is written.
TEST(Commit, UnwritableDataFileRefusedBeforeWriting) {
  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  const std::string data = readFileBytes(dir.file(kDataFileName));
  struct RefusingWrites : RecordingFileSystem {
    int openFile(FileHandle at, const std::string& name, int flags, FileHandle& fd) override {
      if ((flags & O_ACCMODE) != O_RDONLY && name == kDataFileName) return EACCES;
      return RecordingFileSystem::openFile(at, name, flags, fd);
    }
  } fs;
  const RunOutcome run = runWith(fs);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("\r\nPath/File access error (writing obdata.dat)\r\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Writing new universe"), std::string::npos);
  EXPECT_EQ(fs.count("createUnnamed"), 0);
  EXPECT_EQ(readFileBytes(dir.file(kDataFileName)) == data, true);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{kDataFileName});
}

// The permission bits of an existing file are kept; a new file gets
// those of the umask.
TEST(Commit, PermissionsKeptOrFromTheUmask) {
  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  ASSERT_EQ(::chmod(dir.file(kDataFileName).c_str(), 0604), 0);
  const mode_t old = ::umask(027);
  PosixFileSystem fs;
  const RunOutcome run = runWith(fs);
  ::umask(old);
  ASSERT_EQ(run.status, 0) << run.output;
  struct stat st {};
  ASSERT_EQ(::stat(dir.file(kDataFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  ASSERT_EQ(::stat(dir.file(kMapFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Stale temporaries and old names of killed runs go; other hidden files stay.
TEST(Commit, StaleTemporariesOfOurOwnPatternAreRemoved) {
  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  const std::vector<std::string> stale{".obdata.dat.new-Ab12Cd", ".UNIVERSE.MAP.old-zzzzzz", ".nebulae.txt.old-Q1w2E3",
                                       ".u.svg.new-000000", ".obdata.dat.old-Xy98Zw"};
  const std::vector<std::string> foreign{".obdata.dat.new-short", ".obdata.dat.bak", ".other.new-Ab12Cd",
                                         ".UNIVERSE.MAP.new-Ab12Cd~"};
  for (const std::string& name : stale) {
    if (name != stale.back()) writeFileBytes(dir.file(name), "left by a killed run");
  }
  // A killed commit's old name is a second link: the file is still replaced
  // by a rename, not written in place.
  ASSERT_EQ(::link(dir.file(kDataFileName).c_str(), dir.file(stale.back()).c_str()), 0);
  const ino_t inode = inodeOf(dir.file(kDataFileName));
  for (const std::string& name : foreign) writeFileBytes(dir.file(name), "someone else's");
  PosixFileSystem fs;
  const RunOutcome run = runWith(fs, "u.svg");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(inodeOf(dir.file(kDataFileName)), inode);
  std::vector<std::string> expected{kMapFileName, kDataFileName, "u.svg"};
  expected.insert(expected.end(), foreign.begin(), foreign.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.entries(), expected);
}

// obdata.dat as a link into another directory: what killed runs left there
// beside it goes too, and nothing else there.
TEST(Commit, StaleTemporariesBesideALinkTargetAreRemoved) {
  ScratchDirectory dir;
  std::filesystem::create_directory(dir.file("store"));
  std::filesystem::create_symlink("store/universe.dat", dir.file(kDataFileName));
  writeFileBytes(dir.file("store/universe.dat"), sampleUniverse());
  for (const char* name : {".universe.dat.new-Ab12Cd", ".universe.dat.old-zzzzzz", ".other.new-Ab12Cd"}) {
    writeFileBytes(dir.file(std::string("store/") + name), "left by a killed run");
  }
  PosixFileSystem fs;
  const RunOutcome run = runWith(fs);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(entriesOf(dir.file("store")), (std::vector<std::string>{".other.new-Ab12Cd", "universe.dat"}));
}

// The directory sync comes after the commit point: a failure is a warning.
TEST(Commit, DirectorySyncFailureIsAWarning) {
  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  const std::string before = readFileBytes(dir.file(kDataFileName));
  RecordingFileSystem fs;
  fs.refuse["syncDirectory"] = EIO;
  const RunOutcome run = runWith(fs);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Enjoy!\r\n\r\nWarning: the directory " + std::filesystem::current_path().string() +
                            " could not be synced (" + standardFailureText(EIO) + "); the files are written\r\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(universeProblem(before, readFileBytes(dir.file(kDataFileName))), "");
}

// An all-zero stretch of the new image is left a hole, not written.
TEST(Commit, SparseImageStaysSparse) {
  ScratchDirectory dir;
  std::string image = sampleUniverse();
  image.resize(8 << 20, '\0');  // 8 MiB, almost all of it a hole
  {
    const int fd = ::open(dir.file(kDataFileName).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, image.data(), 145122, 0), 145122);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(image.size())), 0);
    ::close(fd);
  }
  PosixFileSystem fs;
  const RunOutcome run = runWith(fs);
  ASSERT_EQ(run.status, 0) << run.output;
  struct stat st {};
  ASSERT_EQ(::stat(dir.file(kDataFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 8 << 20);
  EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the hole was filled";
  EXPECT_EQ(universeProblem(image, readFileBytes(dir.file(kDataFileName))), "");
}

// Where no second link may be made (EPERM: a file system without hard links,
// or protected_hardlinks and a file of another user), each existing target
// swaps names with its temporary; a later failure swaps back.
TEST(Commit, WithoutHardLinksTheFilesSwapNames) {
  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  writeFileBytes(dir.file(kMapFileName), "old map\r\n");
  RecordingFileSystem fs;
  fs.refuse["linkFile"] = EPERM;
  const RunOutcome run = runWith(fs, "u.svg");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(fs.namesOf("exchangeFiles"), (std::vector<std::string>{kMapFileName, kDataFileName}));
  EXPECT_EQ(fs.namesOf("renameFile"), std::vector<std::string>{"u.svg"});
  EXPECT_EQ(mapProblem(readFileBytes(dir.file(kDataFileName)), readFileBytes(dir.file(kMapFileName))), "");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{kMapFileName, kDataFileName, "u.svg"}));
}

TEST(Commit, WithoutHardLinksAFailedSwapPutsEverythingBack) {
  for (const int refusedSwap : {0, 1}) {
    SCOPED_TRACE("refused swap " + std::to_string(refusedSwap));
    ScratchDirectory dir;
    writeFileBytes(dir.file(kDataFileName), sampleUniverse());
    writeFileBytes(dir.file(kMapFileName), "old map\r\n");
    std::map<std::string, std::string> before;
    for (const std::string& name : dir.entries()) before[name] = readFileBytes(dir.file(name));
    struct SwapRefused : RecordingFileSystem {
      int refused = 0;
      int swaps = 0;
      int exchangeFiles(FileHandle at, const std::string& a, const std::string& b) override {
        if (swaps++ == refused) return EINVAL;  // as where RENAME_EXCHANGE is unknown
        return RecordingFileSystem::exchangeFiles(at, a, b);
      }
    } fs;
    fs.refused = refusedSwap;
    fs.refuse["linkFile"] = EPERM;
    const RunOutcome run = runWith(fs, "u.svg");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(std::string("Device I/O error: ") + std::strerror(EINVAL) + " (writing " +
                              (refusedSwap == 0 ? kMapFileName : kDataFileName) + ")"),
              std::string::npos)
        << run.output;
    std::map<std::string, std::string> after;
    for (const std::string& name : dir.entries()) after[name] = readFileBytes(dir.file(name));
    EXPECT_EQ(after, before);
  }
}

// Makes the file immutable (chattr +i) or not; false where that is refused.
bool setImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// A map that may not be replaced: the picture and the report, renamed
// before it, are put back, and obdata.dat is never touched.
TEST(Commit, ImmutableMapFailsTheRunAndPutsBackWhatWasRenamed) {
  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  writeFileBytes(dir.file(kMapFileName), "old map\r\n");
  writeFileBytes(dir.file("u.svg"), "<svg>old</svg>\n");
  std::map<std::string, std::string> before;
  for (const std::string& name : dir.entries()) before[name] = readFileBytes(dir.file(name));
  if (!setImmutable(dir.file(kMapFileName), true)) GTEST_SKIP() << "the file system or the user cannot set chattr +i";
  PosixFileSystem fs;
  const RunOutcome run = runWith(fs, "u.svg", "r.json");
  ASSERT_TRUE(setImmutable(dir.file(kMapFileName), false));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("Permission denied (writing UNIVERSE.MAP)\r\n"), std::string::npos) << run.output;
  std::map<std::string, std::string> after;
  for (const std::string& name : dir.entries()) after[name] = readFileBytes(dir.file(name));
  EXPECT_EQ(after, before);
}

// An extra file in a directory that does not exist is refused before the
// dialogue, not after the universe was written.
TEST(Commit, ExtraFileInAMissingDirectoryRefusedBeforeTheDialogue) {
  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  const std::string before = readFileBytes(dir.file(kDataFileName));
  PosixFileSystem fs;
  const RunOutcome run = runWith(fs, dir.file("no/such/dir/u.svg"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("Path not found (writing " + dir.file("no/such/dir/u.svg") + "): there is no directory " +
                            dir.file("no/such/dir") + "; create it first, or give another path"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Enter desired"), std::string::npos);
  EXPECT_EQ(readFileBytes(dir.file(kDataFileName)) == before, true);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{kDataFileName});
}

}  // namespace
}  // namespace quorvex::testing
