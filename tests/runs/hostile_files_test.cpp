// Files that are not what they seem, through the real binary: a directory, a
// FIFO, a link to a device node, a dangling link or a link loop in the place
// of each file of a run; an --svg or --report that is another file of the
// run under another name; an obdata.dat far too large. Each is refused
// before the dialogue with nothing touched, or (a link to nothing where a
// file is written) handled; no run blocks.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "app/run_sequence.h"
#include "support/maze_checks.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

// Puts the real binary into scratch directories prepared with one awkward file or option, and
// judges it by three things: its exit status, its message, and the directory before and after. The
// tests build the files first, record their state, start the program through runWithDeadline and
// only then compare, so whatever the setup made belongs to the expected state. Exit status 1
// stands for a refused file, 2 for a refused option and 0 for a case the program handles. Refusals
// must also come before the "Enter desired" prompt, although the keys for a whole dialogue are
// supplied.
constexpr const char* kKeys = "250\rY1\r";
constexpr const char* kSvg = "picture.svg";
constexpr const char* kReport = "run.json";

// Every entry of the directory, what it is and holds.
std::map<std::string, std::string> snapshotOf(const ScratchDirectory& dir) {
  std::map<std::string, std::string> entries;
  for (const std::string& name : dir.entries()) {
    const std::string path = dir.file(name);
    // The state is that of the entry itself: a link is not followed, so a loop or a dangling link
    // can be described like anything else. Zeroed first, st matches no branch if lstat fails, and
    // the description stays empty.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    std::string what;
    if (S_ISLNK(st.st_mode)) {
      what = "link to " + std::filesystem::read_symlink(path).string();
    } else if (S_ISREG(st.st_mode)) {
      // Only regular files are opened here; opening a FIFO to read it would block the test itself.
      // With the bytes in the value, a changed file makes two snapshots differ even when its size
      // is the same.
      what = "file " + readFileBytes(path);
    } else if (S_ISDIR(st.st_mode)) {
      what = "directory";
    } else if (S_ISFIFO(st.st_mode)) {
      what = "FIFO";
    } else if (S_ISCHR(st.st_mode)) {
      what = "character device " + std::to_string(st.st_rdev);
    }
    entries[name] = what;
  }
  return entries;
}

// Runs the binary, killing it if it has not ended after five seconds.
ProcessResult runWithDeadline(const std::string& directory, const std::vector<std::string>& arguments) {
  StartedProcess process = startQuorvexBinary(directory, kKeys, arguments);
  pollfd output{process.outputFd, POLLIN, 0};
  std::string shown;
  // One deadline for the whole run, not one for each read: a program that keeps printing for ever
  // is stopped too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is tested before poll, because a negative timeout would make poll wait without
    // limit. The cast to milliseconds truncates, so 0.4 ms left counts as 0 and ends the wait.
    if (left.count() <= 0 || ::poll(&output, 1, static_cast<int>(left.count())) == 0) {
      ::kill(process.pid, SIGKILL);
      // A non-fatal failure, since a function that returns a value cannot use ASSERT_ or FAIL; the
      // loop is left so that the killed process still goes through finishProcess.
      ADD_FAILURE() << "the run did not end within five seconds";
      break;
    }
    char buffer[4096];
    const ssize_t n = ::read(process.outputFd, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  ProcessResult result = finishProcess(process);
  // What the loop has already taken from the descriptor goes in front of whatever finishProcess
  // still collects.
  result.output = shown + result.output;
  return result;
}

// One file of a run, with the facts that decide which outcome each Kind must have.
struct Target {
  const char* label;  // the name in messages and on disk
  bool written;       // an output, which may be absent
  // The words expected in parentheses in the error for a link loop, such as "(reading
  // obdata.dat)".
  const char* loopPlace;
};

const Target kTargets[] = {
    {kDataFileName, false, "reading obdata.dat"}, {kNameFileName, false, "measuring nebulae.txt"},
    {kMapFileName, true, "writing UNIVERSE.MAP"}, {kSvg, true, "writing picture.svg"},
    {kReport, true, "writing run.json"},
};

// The order must match kKindNames, which is indexed by the enumerator's value.
enum class Kind { kDirectory, kFifo, kDeviceLink, kDanglingLink, kLinkLoop };
const char* const kKindNames[] = {"a directory", "a FIFO", "a link to a device node", "a dangling link", "a link loop"};

// Tries each target as each kind, 25 rows in all, or 20 without root. Four rows must succeed: a
// dangling link at the three outputs and at the name file. The other 21 must be refused with the
// directory unchanged.
TEST(IrregularFiles, RefusedBeforeTheDialogueOrHandled) {
  const bool root = ::geteuid() == 0;
  int rows = 0;
  for (const Target& target : kTargets) {
    for (const Kind kind : {Kind::kDirectory, Kind::kFifo, Kind::kDeviceLink, Kind::kDanglingLink, Kind::kLinkLoop}) {
      const std::string row = std::string(target.label) + " as " + kKindNames[static_cast<int>(kind)];
      SCOPED_TRACE(row);
      if (kind == Kind::kDeviceLink && !root) {
        std::cout << "skipped: " << row << " (mknod needs root)" << std::endl;
        continue;
      }
      ScratchDirectory dir;
      // The run needs a universe, except where obdata.dat is itself the target: its place must
      // then stay free for the mkdir, mkfifo or symlink below.
      if (std::string(target.label) != kDataFileName) writeFileBytes(dir.file(kDataFileName), sampleUniverse());
      const std::string place = dir.file(target.label);
      switch (kind) {
        case Kind::kDirectory:
          ASSERT_EQ(::mkdir(place.c_str(), 0755), 0);
          break;
        case Kind::kFifo:
          ASSERT_EQ(::mkfifo(place.c_str(), 0644), 0);
          break;
        case Kind::kDeviceLink:
          // The node lies in the scratch directory, and the relative link beside it resolves
          // there, so the snapshot covers both.
          ASSERT_EQ(::mknod(dir.file("node").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
          ASSERT_EQ(::symlink("node", place.c_str()), 0);
          break;
        case Kind::kDanglingLink:
          ASSERT_EQ(::symlink("elsewhere", place.c_str()), 0);
          break;
        case Kind::kLinkLoop:
          // Two links that name each other, for example run.json to loop and loop to run.json, so
          // resolving either one never arrives at a file.
          ASSERT_EQ(::symlink("loop", place.c_str()), 0);
          ASSERT_EQ(::symlink(target.label, dir.file("loop").c_str()), 0);
          break;
      }
      const auto before = snapshotOf(dir);
      // Both extra outputs are requested in every row, so that picture.svg and run.json are files
      // of the run whichever target is being tried.
      const ProcessResult run =
          runWithDeadline(dir.path(), {"--seed=7", std::string("--svg=") + kSvg, std::string("--report=") + kReport});
      ++rows;

      // The two cases that succeed are settled first and leave by continue; everything after them
      // may assume a refusal.
      if (kind == Kind::kDanglingLink && target.written) {
        // The link's target is created; the link stays.
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_TRUE(std::filesystem::is_symlink(place));
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("elsewhere")));
        // A size check, so that a target created but left empty does not pass.
        EXPECT_GT(readFileBytes(dir.file("elsewhere")).size(), 100u);
        continue;
      }
      if (kind == Kind::kDanglingLink && std::string(target.label) == kNameFileName) {
        // A link to nothing is no name file: the built-in names serve.
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        // Only the link is compared: this run succeeds and writes its outputs, so the whole
        // snapshot would differ.
        EXPECT_EQ(snapshotOf(dir).at(kNameFileName), before.at(kNameFileName));
        EXPECT_FALSE(fileExists(dir.file("elsewhere")));
        continue;
      }
      EXPECT_EQ(run.exitStatus, 1) << run.output;
      std::string message;
      // Only obdata.dat can get here as a dangling link, the other four targets having been dealt
      // with above.
      if (kind == Kind::kDanglingLink) {
        message = "obdata.dat not found";
      } else if (kind == Kind::kLinkLoop) {
        message = std::string("(") + target.loopPlace + ")";
      } else {
        // A link to a device is reported as what it leads to, not as a link. A full message reads,
        // for instance, "picture.svg is a FIFO; Quorvex writes only regular files".
        const char* what = kind == Kind::kDirectory ? "a directory"
                           : kind == Kind::kFifo    ? "a FIFO"
                                                    : "a character device";
        message = std::string(target.label) + " is " + what + "; Quorvex " + (target.written ? "writes" : "reads") +
                  " only regular files";
      }
      EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("Enter desired"), std::string::npos) << "refused after the dialogue began";
      EXPECT_EQ(snapshotOf(dir), before);
    }
  }
  std::cout << rows << " rows run" << std::endl;
}

// --check with UNIVERSE.MAP a FIFO, a directory or (as root) a device: it is
// not opened, and the fault says what it is instead of a system error.
TEST(IrregularFiles, CheckNamesWhatTheMapIs) {
  const bool root = ::geteuid() == 0;
  for (const Kind kind : {Kind::kDirectory, Kind::kFifo, Kind::kDeviceLink}) {
    SCOPED_TRACE(kKindNames[static_cast<int>(kind)]);
    if (kind == Kind::kDeviceLink && !root) continue;
    ScratchDirectory dir;
    writeFileBytes(dir.file(kDataFileName), sampleUniverse());
    const std::string place = dir.file(kMapFileName);
    if (kind == Kind::kDirectory) {
      ASSERT_EQ(::mkdir(place.c_str(), 0755), 0);
    }
    if (kind == Kind::kFifo) {
      ASSERT_EQ(::mkfifo(place.c_str(), 0644), 0);
    }
    if (kind == Kind::kDeviceLink) {
      ASSERT_EQ(::mknod(dir.file("node").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
      ASSERT_EQ(::symlink("node", place.c_str()), 0);
    }
    const ProcessResult run = runWithDeadline(dir.path(), {"--check"});
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    const char* what = kind == Kind::kDirectory ? "a directory" : kind == Kind::kFifo ? "a FIFO" : "a character device";
    // The map is an output of a normal run but an input of --check, hence "reads" here where the
    // test above expects "writes".
    EXPECT_NE(run.output.find(std::string("unreadable map file: UNIVERSE.MAP is ") + what +
                              "; Quorvex reads only regular files"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Invalid argument"), std::string::npos) << run.output;
  }
}

// An extra output that is another file of the run, under any name.
TEST(AliasedOutputs, RefusedAsABadOptionWithNothingTouched) {
  struct Protected {
    const char* name;
    const char* needs;  // the options the protected file needs, if any
  };
  // u.svg belongs to the run only when --svg names it, so its row brings that option along.
  const Protected protectedFiles[] = {
      {kDataFileName, ""}, {kNameFileName, ""}, {kMapFileName, ""}, {"u.svg", "--svg=u.svg"}};
  // Each form makes the alias if it needs one and returns the text to put after the option. The
  // order must match formNames.
  const std::vector<std::function<std::string(const ScratchDirectory&, const std::string&)>> forms = {
      [](const ScratchDirectory& dir, const std::string& name) { return dir.file(name); },
      [](const ScratchDirectory& dir, const std::string& name) {
        // Leaves the scratch directory and enters it again by name, so the text differs from the
        // plain name while the file is the same.
        return "../" + std::filesystem::path(dir.path()).filename().string() + "/" + name;
      },
      [](const ScratchDirectory& dir, const std::string& name) {
        EXPECT_EQ(::symlink(name.c_str(), dir.file("alias").c_str()), 0);
        return std::string("alias");
      },
      [](const ScratchDirectory& dir, const std::string& name) {
        // A hard link has a path of its own and nothing to resolve, so only the identity of the
        // file itself can show that the two are one.
        EXPECT_EQ(::link(dir.file(name).c_str(), dir.file("hard").c_str()), 0);
        return std::string("hard");
      },
  };
  const char* const formNames[] = {"an absolute path", "a ../ path", "a link", "a hard link"};
  int cases = 0;
  for (const char* option : {"--report", "--svg"}) {
    for (const Protected& file : protectedFiles) {
      // Here both the option under test and the one the file needs would be --svg, leaving no
      // second output to collide with. That makes 16 cases for --report and 12 for --svg.
      if (std::string(option) == "--svg" && std::string(file.name) == "u.svg") continue;
      for (std::size_t f = 0; f < forms.size(); ++f) {
        SCOPED_TRACE(std::string(option) + " naming " + file.name + " by " + formNames[f]);
        ScratchDirectory dir;
        // All four files are made for every case, because a hard link can only be made to a file
        // that exists.
        writeFileBytes(dir.file(kDataFileName), sampleUniverse());
        writeFileBytes(dir.file(kNameFileName), std::string(200, 'n'));
        writeFileBytes(dir.file(kMapFileName), "old map\r\n");
        writeFileBytes(dir.file("u.svg"), "<svg/>\n");
        // The alias is made before the snapshot, so a link added by the form is not taken for a
        // change by the run.
        const std::string alias = forms[f](dir, file.name);
        const auto before = snapshotOf(dir);
        std::vector<std::string> arguments{"--seed=7", std::string(option) + "=" + alias};
        if (*file.needs != '\0') arguments.emplace_back(file.needs);
        const ProcessResult run = runWithDeadline(dir.path(), arguments);
        EXPECT_EQ(run.exitStatus, 2) << run.output;
        // The message must repeat the option as it was typed, for example "--report=hard is the
        // same file as ", not the resolved path.
        EXPECT_NE(run.output.find(std::string(option) + "=" + alias + " is the same file as "), std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("Enter desired"), std::string::npos);
        EXPECT_EQ(snapshotOf(dir), before);
        ++cases;
      }
    }
  }
  // A file that does not exist yet is compared by its directory and name.
  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  const ProcessResult run = runWithDeadline(dir.path(), {"--seed=7", "--report=" + dir.file(kMapFileName)});
  EXPECT_EQ(run.exitStatus, 2) << run.output;
  // Neither the map nor a report may have appeared under the shared name.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{kDataFileName});
  std::cout << cases + 1 << " aliases refused" << std::endl;
}

// A sparse obdata.dat far larger than any universe is refused unread and
// stays as sparse as it was.
TEST(OversizedDataFile, RefusedWithoutReadingIt) {
  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  // One byte over the limit: 64 << 20 is 67108864, and the file becomes 67108865 bytes long.
  // Growing it this way adds a hole instead of written data where the file system supports that.
  std::filesystem::resize_file(dir.file(kDataFileName), (std::uintmax_t{64} << 20) + 1);
  struct stat before {};
  ASSERT_EQ(::stat(dir.file(kDataFileName).c_str(), &before), 0);
  // Both modes use the same file in turn, as neither may alter it; the state is compared once,
  // after both.
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check ? "--check" : "a run");
    const ProcessResult run =
        runWithDeadline(dir.path(), check ? std::vector<std::string>{"--check"} : std::vector<std::string>{"--seed=7"});
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find(check ? "more than 64 MiB" : "Quorvex reads at most 64 MiB"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Enter desired"), std::string::npos);
  }
  struct stat after {};
  ASSERT_EQ(::stat(dir.file(kDataFileName).c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  // The size alone would not show a hole filled in with real zeros; the number of allocated blocks
  // would.
  EXPECT_EQ(after.st_blocks, before.st_blocks);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{kDataFileName});
}

}  // namespace
}  // namespace quorvex::testing
