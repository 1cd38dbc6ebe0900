// Every file operation of a run with --svg and --report, made to fail in turn
// with each of several errors: a failure before the commit point ends the run
// with exit status 1 and leaves every file byte-identical, with no temporary
// file or old name left beside them; a failure after it (a directory that
// cannot be synced, an old name that cannot be removed) is a warning, and
// every file is new.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/run_sequence.h"
#include "platform/system_error.h"
#include "support/maze_checks.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

constexpr const char* kSvg = "picture.svg";
constexpr const char* kReport = "run.json";

// Notes the file name of the failing call where the operation names one.
class NamingFaultyFileSystem : public FaultyFileSystem {
 public:
  NamingFaultyFileSystem(int failAt, int error, bool unnamedTemporaries, bool readableDirectory, bool hardLinks)
      : FaultyFileSystem(failAt, error),
        unnamedTemporaries_(unnamedTemporaries),
        readableDirectory_(readableDirectory),
        hardLinks_(hardLinks) {}
  std::string failedName;

  // A directory that may be searched but not read (mode 0333): the lock is
  // then taken on obdata.dat.
  int openDirectory(FileHandle at, const std::string& path, FileHandle& fd, bool& readable) override {
    const int error = FaultyFileSystem::openDirectory(at, path, fd, readable);
    readable = readable && readableDirectory_;
    return error;
  }
  // A file system without hard links: the commit swaps names instead.
  int linkFile(FileHandle at, const std::string& from, const std::string& to) override {
    return hardLinks_ ? FaultyFileSystem::linkFile(at, from, to) : EPERM;
  }
  // A file system without O_TMPFILE: the commit falls back to named temporaries.
  int createUnnamed(FileHandle at, FileHandle& fd) override {
    return unnamedTemporaries_ ? FaultyFileSystem::createUnnamed(at, fd) : EOPNOTSUPP;
  }

  int removeFile(FileHandle at, const std::string& name) override {
    const bool before = failed();
    return noted(before, name, FaultyFileSystem::removeFile(at, name));
  }
  int renameFile(FileHandle at, const std::string& from, const std::string& to) override {
    const bool before = failed();
    return noted(before, to, FaultyFileSystem::renameFile(at, from, to));
  }

 private:
  // Notes the name when this very call was the one made to fail.
  int noted(bool failedBefore, const std::string& name, int result) {
    if (failed() && !failedBefore) failedName = name;
    return result;
  }
  bool unnamedTemporaries_;
  bool readableDirectory_;
  bool hardLinks_;
};

// 58 short names and padding, 200 bytes in all: enough for the file to be used.
std::string nameFileOf200Bytes() {
  std::string text;
  for (int i = 0; i < 58; ++i) {
    text += static_cast<char>('A' + i % 26);
    text += static_cast<char>('a' + i / 26);
    text += i == 57 ? "" : ",";
  }
  text.append(200 - text.size(), 'z');
  return text;
}

struct Setting {
  const char* name = "";
  std::optional<std::string> nameFile;  // nebulae.txt before the run, if any
  bool oldOutputs = false;              // UNIVERSE.MAP, the picture and the report there before
  bool hardLinked = false;              // obdata.dat and UNIVERSE.MAP with a second link each
  bool unnamedTemporaries = true;       // false: as on a file system without O_TMPFILE
  bool readableDirectory = true;        // false: as in a directory of mode 0333
  bool hardLinks = true;                // false: as on a file system without them
};

const Setting kSettings[] = {
    {"FreshOutputs", std::nullopt, false, false},
    {"OldOutputsAndNameFile", nameFileOf200Bytes(), true, false},
    {"EmptyNameFile", std::string(), true, false},
    {"HardLinkedInPlace", std::nullopt, true, true},
    {"NamedTemporaries", std::string(), true, false, false},
    {"UnreadableDirectory", std::nullopt, true, false, true, false},
#if !defined(_WIN32)
    // Windows cannot swap two names in one step, which a file system without
    // hard links would need: there such a commit is refused (README).
    {"NoHardLinks", std::string(), true, false, true, true, false},
#endif
};

const int kErrors[] = {ENOSPC, EIO, EACCES, EBUSY};
const char* const kErrorNames[] = {"ENOSPC", "EIO", "EACCES", "EBUSY"};

constexpr const char* kKeys = "250\rY1\r";
int totalFaultsInjected = 0;

class ReportTotal : public ::testing::Environment {
 public:
  void TearDown() override {
    std::cout << "fault matrix: " << totalFaultsInjected << " faults injected in all" << std::endl;
  }
};
const auto* const kReportTotal = ::testing::AddGlobalTestEnvironment(new ReportTotal);

// Every entry of the directory with its bytes and link count.
std::map<std::string, std::string> snapshotOf(const ScratchDirectory& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.entries()) {
    files[name] =
        readFileBytes(dir.file(name)) + "|links " + std::to_string(std::filesystem::hard_link_count(dir.file(name)));
  }
  return files;
}

void prepare(const ScratchDirectory& dir, const Setting& setting, const std::string& universe) {
  writeFileBytes(dir.file(kDataFileName), universe);
  if (setting.nameFile) writeFileBytes(dir.file(kNameFileName), *setting.nameFile);
  if (setting.oldOutputs) {
    writeFileBytes(dir.file(kMapFileName), "an old map\r\n");
    writeFileBytes(dir.file(kSvg), "<svg>old</svg>\n");
    writeFileBytes(dir.file(kReport), "{\"old\": true}\n");
  }
  if (setting.hardLinked) {
    std::filesystem::create_hard_link(dir.file(kDataFileName), dir.file("backup.dat"));
    std::filesystem::create_hard_link(dir.file(kMapFileName), dir.file("copy.map"));
  }
}

class FaultMatrix : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(FaultMatrix, EveryFailureLeavesAllOldOrAllNew) {
  const Setting& setting = kSettings[std::get<0>(GetParam())];
  const int error = kErrors[std::get<1>(GetParam())];
  const std::string text = standardFailureText(error);
  const std::string universe = sampleUniverse();
  RunOptions options;
  options.seed = 1234;
  options.outputPaths[quorvex::kSvgOutput] = kSvg;
  options.outputPaths[quorvex::kReportOutput] = kReport;

  // The files a complete run leaves, to compare every run with.
  std::map<std::string, std::string> complete;
  {
    ScratchDirectory dir;
    prepare(dir, setting, universe);
    SystemFileSystem fs;
    MemoryConsole console(kKeys);
    ASSERT_EQ(runQuorvex(console, fs, options), 0) << console.output();
    complete = snapshotOf(dir);
    EXPECT_EQ(universeProblem(universe, readFileBytes(dir.file(kDataFileName))), "");
    EXPECT_EQ(mapProblem(readFileBytes(dir.file(kDataFileName)), readFileBytes(dir.file(kMapFileName))), "");
  }

  int injected = 0, warned = 0, commitSteps = 0;
  std::map<std::string, int> failedOperations;
  bool completed = false;
  for (int failAt = 0; !completed && failAt < 2000; ++failAt) {
    SCOPED_TRACE("failing call " + std::to_string(failAt));
    ScratchDirectory dir;
    prepare(dir, setting, universe);
    const auto before = snapshotOf(dir);

    NamingFaultyFileSystem fs(failAt, error, setting.unnamedTemporaries, setting.readableDirectory, setting.hardLinks);
    MemoryConsole console(kKeys);
    const int status = runQuorvex(console, fs, options);
    const auto after = snapshotOf(dir);
    completed = !fs.failed();
    if (completed) {
      EXPECT_EQ(status, 0) << console.output();
      EXPECT_EQ(after, complete);
      break;
    }
    ++injected;
    const std::string operation = fs.failedOperation();
    SCOPED_TRACE(operation + " " + fs.failedName);
    ++failedOperations[operation];
    if (operation == "renameFile" || operation == "exchangeFiles") ++commitSteps;
    if (status == 0) {
      // Only what comes after the commit point, or needs no undoing, may
      // fail without failing the run: then every file is new.
      const bool afterCommit = operation == "syncDirectory" ||
                               // the old file's second name, or the name it swapped to
                               (operation == "removeFile" && (fs.failedName.find(".old-") != std::string::npos ||
                                                              fs.failedName.find(".new-") != std::string::npos ||
                                                              fs.failedName.rfind(".quorvex-commit", 0) == 0)) ||
                               (operation == "closeFile" && setting.hardLinked);
      const bool inPlaceInstead = (operation == "createUnnamed" || operation == "createNamed") && error == EACCES;
      const bool courtesy = operation == "listDirectory";
      EXPECT_TRUE(afterCommit || inPlaceInstead || courtesy) << console.output();
      if (afterCommit) {
        EXPECT_NE(console.output().find("Enjoy!\r\n\r\nWarning: "), std::string::npos) << console.output();
        ++warned;
      }
      if (inPlaceInstead) {
        // Written in place: the same bytes, but the inodes kept.
        for (const auto& [name, content] : after) {
          EXPECT_EQ(content.substr(0, content.rfind('|')), complete.at(name).substr(0, complete.at(name).rfind('|')))
              << name;
        }
      } else if (operation == "removeFile") {
        // The old name stays beside the new file until the next run.
        auto rest = after;
        EXPECT_EQ(rest.erase(fs.failedName), 1u);
        EXPECT_EQ(rest, complete);
        SystemFileSystem real;
        MemoryConsole again(kKeys);
        EXPECT_EQ(runQuorvex(again, real, options), 0) << again.output();
        EXPECT_EQ(snapshotOf(dir), complete) << "the next run removes the old name";
      } else {
        EXPECT_EQ(after, complete);
      }
    } else {
      EXPECT_EQ(status, 1) << console.output();
      EXPECT_NE(console.output().find("\n" + text + " ("), std::string::npos) << console.output();
      EXPECT_EQ(console.output().find("could not be put back"), std::string::npos) << console.output();
      EXPECT_EQ(after, before) << console.output();
      if (console.output().find("Enter desired") == std::string::npos) {
        EXPECT_EQ(console.keysLeft(), std::string(kKeys).size());
      }
    }
    if (::testing::Test::HasFailure()) break;  // one broken run says enough
  }
  EXPECT_TRUE(completed) << "the run never got past the injected failures";
  // Each rename of the commit was made to fail, the later ones too.
  const int outputs = 4 - (setting.hardLinked ? 2 : 0) + (setting.nameFile && setting.nameFile->empty() ? 1 : 0);
  EXPECT_EQ(commitSteps, outputs) << "renames and deletions of the commit";
  EXPECT_GT(injected, 20);
  totalFaultsInjected += injected;
  RecordProperty("faults_injected", injected);
  std::cout << setting.name << ", " << kErrorNames[std::get<1>(GetParam())] << ": " << injected << " faults injected, "
            << warned << " after the commit point" << std::endl;
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<int, int>>& param) {
  return std::string(kSettings[std::get<0>(param.param)].name) + "_" + kErrorNames[std::get<1>(param.param)];
}

INSTANTIATE_TEST_SUITE_P(AllFiles, FaultMatrix,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kSettings))),
                                            ::testing::Range(0, 4)),
                         caseName);

}  // namespace
}  // namespace quorvex::testing
