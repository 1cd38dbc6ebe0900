// Every file operation of a run, made to fail in turn: the run must end with
// exit status 1 and the standard text with its place, and leave the directory
// as it was, except for what was already complete before the failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/run_sequence.h"
#include "support/maze_checks.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

// Passes every call on and notes, per call, the operation and the file it
// concerns ("obdata.dat" also for its temporary file, and for the directory
// sync that follows its rename).
class TracingFileSystem : public FileSystem {
 public:
  struct Call {
    std::string operation;
    std::string file;
  };

  explicit TracingFileSystem(FileSystem& inner) : inner_(inner) {}
  const std::vector<Call>& calls() const { return calls_; }

  int fileInfo(const std::string& path, FileInfo& info) override {
    note("fileInfo", subjectOf(path));
    return inner_.fileInfo(path, info);
  }
  int readFile(const std::string& path, std::string& contents) override {
    note("readFile", subjectOf(path));
    return inner_.readFile(path, contents);
  }
  int createIfMissing(const std::string& path, bool& created) override {
    note("createIfMissing", subjectOf(path));
    return inner_.createIfMissing(path, created);
  }
  int removeFile(const std::string& path) override {
    note("removeFile", subjectOf(path));
    return inner_.removeFile(path);
  }
  int resolvePath(const std::string& path, std::string& resolved) override {
    note("resolvePath", subjectOf(path));
    return inner_.resolvePath(path, resolved);
  }
  int openForWriting(const std::string& path, int& fd) override {
    note("openForWriting", subjectOf(path));
    const int error = inner_.openForWriting(path, fd);
    if (error == 0) fdFile_[fd] = subjectOf(path);
    return error;
  }
  int createTemporary(const std::string& directory, const std::string& stem, std::string& path, int& fd) override {
    note("createTemporary", subjectOf(stem));
    const int error = inner_.createTemporary(directory, stem, path, fd);
    if (error == 0) fdFile_[fd] = subjectOf(stem);
    return error;
  }
  int writeAt(int fd, std::string_view bytes, std::uint64_t offset) override {
    note("writeAt", fdFile_[fd]);
    return inner_.writeAt(fd, bytes, offset);
  }
  int resize(int fd, std::uint64_t size) override {
    note("resize", fdFile_[fd]);
    return inner_.resize(fd, size);
  }
  int copyAttributes(int fd, const FileInfo& like) override {
    note("copyAttributes", fdFile_[fd]);
    return inner_.copyAttributes(fd, like);
  }
  int syncFile(int fd) override {
    note("syncFile", fdFile_[fd]);
    return inner_.syncFile(fd);
  }
  int closeFile(int fd) override {
    note("closeFile", fdFile_[fd]);
    return inner_.closeFile(fd);
  }
  int renameFile(const std::string& from, const std::string& to) override {
    note("renameFile", subjectOf(to));
    return inner_.renameFile(from, to);
  }
  int syncDirectory(const std::string& directory) override {
    note("syncDirectory", lastFile_);
    return inner_.syncDirectory(directory);
  }

 private:
  // "obdata.dat" for ".../obdata.dat" and ".../.obdata.dat.new-XXXXXX".
  static std::string subjectOf(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    const std::size_t suffix = name.find(".new-");
    if (name.size() > 1 && name[0] == '.' && suffix != std::string::npos) name = name.substr(1, suffix - 1);
    return name;
  }
  void note(const char* operation, const std::string& file) {
    calls_.push_back({operation, file});
    lastFile_ = file;
  }

  FileSystem& inner_;
  std::vector<Call> calls_;
  std::map<int, std::string> fdFile_;
  std::string lastFile_;
};

// The place a failure of `call` is reported with.
std::string expectedPlace(const TracingFileSystem::Call& call) {
  if (call.file == kNameFileName) {
    if (call.operation == "createIfMissing") return "creating nebulae.txt";
    if (call.operation == "fileInfo") return "measuring nebulae.txt";
    if (call.operation == "removeFile") return "deleting nebulae.txt";
    if (call.operation == "readFile") return "reading nebulae.txt";
    return "unexpected " + call.operation + " on nebulae.txt";
  }
  if (call.file == kDataFileName && call.operation == "readFile") return "reading obdata.dat";
  return "writing " + call.file;
}

// True when call `index` or one before it was `operation` on `file`.
bool happenedBefore(const std::vector<TracingFileSystem::Call>& calls, std::size_t index, const char* operation,
                    const std::string& file) {
  for (std::size_t i = 0; i < index && i < calls.size(); ++i) {
    if (calls[i].operation == operation && calls[i].file == file) return true;
  }
  return false;
}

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
  const char* name;
  std::optional<std::string> nameFile;  // nebulae.txt before the run, if any
  std::optional<std::string> oldMap;    // UNIVERSE.MAP before the run, if any
};

const Setting kSettings[] = {
    {"NoNameFile", std::nullopt, std::nullopt},
    {"EmptyNameFile", std::string(), std::nullopt},
    {"NameFileAndOldMap", nameFileOf200Bytes(), std::string("an old map\r\n")},
};

struct Fault {
  int error;
  std::string text;
};

const Fault kFaults[] = {
    {ENOSPC, "Disk full"},
    {EIO, std::string("Device I/O error: ") + std::strerror(EIO)},
    {EACCES, "Path/File access error"},
};

constexpr const char* kKeys = "250\rY1\r";
int totalFaultsInjected = 0;

class ReportTotal : public ::testing::Environment {
 public:
  void TearDown() override {
    std::cout << "fault matrix: " << totalFaultsInjected << " faults injected in all" << std::endl;
  }
};
const auto* const kReportTotal = ::testing::AddGlobalTestEnvironment(new ReportTotal);

class FaultMatrix : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(FaultMatrix, EveryFailingOperationEndsTheRunCleanly) {
  const Setting& setting = kSettings[std::get<0>(GetParam())];
  const Fault& fault = kFaults[std::get<1>(GetParam())];
  const std::string before = sampleUniverse();
  int injected = 0;
  bool completed = false;
  for (int failAt = 0; !completed && failAt < 1000; ++failAt) {
    SCOPED_TRACE("failing call " + std::to_string(failAt));
    ScratchDirectory dir;
    writeFileBytes(dir.file(kDataFileName), before);
    if (setting.nameFile) writeFileBytes(dir.file(kNameFileName), *setting.nameFile);
    if (setting.oldMap) writeFileBytes(dir.file(kMapFileName), *setting.oldMap);

    FaultyFileSystem faulty(failAt, fault.error);
    TracingFileSystem fs(faulty);
    MemoryConsole console(kKeys);
    RunOptions options;
    options.seed = 1234;
    const int status = runQuorvex(console, fs, options);
    const auto& calls = fs.calls();
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(faulty.calls()));

    completed = !faulty.failed();
    bool recovered = false;
    std::size_t failedIndex = calls.size();  // a complete run: every call happened
    if (!completed) {
      ++injected;
      failedIndex = static_cast<std::size_t>(failAt);
      const auto& call = calls[failedIndex];
      ASSERT_EQ(call.operation, faulty.failedOperation());
      SCOPED_TRACE(call.operation + " on " + call.file);
      // A directory that refuses new files makes the update of an existing
      // file go in place, and the run goes on.
      const bool targetExisted = call.file == kDataFileName || (call.file == kMapFileName && setting.oldMap);
      recovered = call.operation == "createTemporary" && fault.error == EACCES && targetExisted;
      if (!recovered) {
        EXPECT_EQ(status, 1) << console.output();
        EXPECT_NE(console.output().find("\n" + fault.text + " (" + expectedPlace(call) + ")\r\n"), std::string::npos)
            << console.output();
        const bool beforeDialogue =
            call.operation == "createIfMissing" || (call.file == kDataFileName && failedIndex == 0);
        if (beforeDialogue) {
          EXPECT_EQ(console.keysLeft(), std::string(kKeys).size());
          EXPECT_EQ(console.output().find("Enter desired"), std::string::npos) << console.output();
          EXPECT_EQ(console.output().find("<clear>"), std::string::npos);
        } else {
          EXPECT_EQ(console.keysLeft(), 0u);
        }
      }
    }
    if (completed || recovered) {
      EXPECT_EQ(status, 0) << console.output();
      EXPECT_NE(console.output().find("Enjoy!"), std::string::npos) << console.output();
    }
    const bool dataReplaced = status == 0 || happenedBefore(calls, failedIndex, "renameFile", kDataFileName);
    const bool mapReplaced = status == 0 || happenedBefore(calls, failedIndex, "renameFile", kMapFileName);

    std::vector<std::string> expectedEntries{kDataFileName};
    const std::string after = readFileBytes(dir.file(kDataFileName));
    if (dataReplaced) {
      EXPECT_EQ(universeProblem(before, after), "");
    } else {
      EXPECT_TRUE(after == before) << "obdata.dat changed";
    }
    if (mapReplaced) {
      expectedEntries.push_back(kMapFileName);
      EXPECT_TRUE(dataReplaced);
      if (fileExists(dir.file(kMapFileName))) {
        EXPECT_EQ(mapProblem(after, readFileBytes(dir.file(kMapFileName))), "");
      }
    } else if (setting.oldMap) {
      expectedEntries.push_back(kMapFileName);
      if (fileExists(dir.file(kMapFileName))) {
        EXPECT_EQ(readFileBytes(dir.file(kMapFileName)), *setting.oldMap);
      }
    }
    // An empty name file goes once the run has deleted it; one the run
    // created never outlives the run; one with content always stays.
    if (setting.nameFile &&
        !(setting.nameFile->empty() && happenedBefore(calls, failedIndex, "removeFile", kNameFileName))) {
      expectedEntries.push_back(kNameFileName);
      if (fileExists(dir.file(kNameFileName))) {
        EXPECT_EQ(readFileBytes(dir.file(kNameFileName)), *setting.nameFile);
      }
    }
    std::sort(expectedEntries.begin(), expectedEntries.end());
    EXPECT_EQ(dir.entries(), expectedEntries);
    if (::testing::Test::HasFailure()) break;  // one broken run says enough
  }
  EXPECT_TRUE(completed) << "the run never got past the injected failures";
  EXPECT_GT(injected, 10);
  totalFaultsInjected += injected;
  RecordProperty("faults_injected", injected);
  std::cout << setting.name << ", " << fault.text << ": " << injected << " faults injected" << std::endl;
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<int, int>>& param) {
  static const char* const errorNames[] = {"ENOSPC", "EIO", "EACCES"};
  return std::string(kSettings[std::get<0>(param.param)].name) + "_" + errorNames[std::get<1>(param.param)];
}

INSTANTIATE_TEST_SUITE_P(AllFiles, FaultMatrix, ::testing::Combine(::testing::Range(0, 3), ::testing::Range(0, 3)),
                         caseName);

}  // namespace
}  // namespace quorvex::testing
