// The real program killed with SIGKILL at moments spread over whole runs
// that write the map, the picture and the report: after the next run's
// recovery (a run given no answers, which recovers and then stops at the
// first question) the files must always all be old or all be new (the same
// as a reference run of the same seed), with nothing left beside them.
// SIGTERM, which can be caught, never cuts the commit short.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/run_sequence.h"
#include "commit/commit_record.h"
#include "platform/signal_handlers.h"
#include "support/maze_checks.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kKeys = "250\rY1\r";
// A run under a sanitizer takes several times as long, and its kill moments
// are spread over its own run time: a quarter as many still fall all over
// it, inside the commit too, while the unsanitized builds make every one.
int killRuns() { return underSanitizer() ? 250 : 1000; }
constexpr std::array<std::uint64_t, 3> kSeeds{11, 22, 33};
const std::array<const char*, 4> kOutputs{kDataFileName, kMapFileName, "u.svg", "r.json"};

std::vector<std::string> argumentsFor(std::uint64_t seed) {
  return {"--seed=" + std::to_string(seed), "--svg=u.svg", "--report=r.json"};
}

using FileSet = std::array<std::string, 4>;  // the bytes of kOutputs, "" when absent

std::string readIfPresent(const std::string& path) { return fileExists(path) ? readFileBytes(path) : std::string(); }

FileSet filesOf(const ScratchDirectory& dir) {
  FileSet files;
  for (std::size_t i = 0; i < kOutputs.size(); ++i) files[i] = readIfPresent(dir.file(kOutputs[i]));
  return files;
}

// Hidden files of the commit's pattern: temporaries, old names, the record.
std::vector<std::string> leftovers(const ScratchDirectory& dir) {
  std::vector<std::string> found;
  for (const std::string& name : dir.entries()) {
    if (name[0] == '.' && (name.find(".new-") != std::string::npos || name.find(".old-") != std::string::npos ||
                           name.rfind(".quorvex-commit", 0) == 0)) {
      found.push_back(name);
    }
  }
  return found;
}

struct KilledRun {
  bool exited = false;  // the run ended by itself before the kill came
  int exitStatus = -1;
  std::string output;
};

// Starts the program in `directory`, kills it after `delay` and collects
// what it showed.
KilledRun runAndKill(const std::string& directory, Clock::duration delay, int signal,
                     const std::vector<std::string>& arguments = {}) {
  const StartedProcess process = startQuorvexBinary(directory, kKeys, arguments);
  std::this_thread::sleep_for(delay);
  ::kill(process.pid, signal);
  const ProcessResult result = finishProcess(process);
  KilledRun run;
  run.exitStatus = result.exitStatus;
  run.exited = result.exitStatus != 128 + signal;
  run.output = result.output;
  return run;
}

// How long an undisturbed run takes here: the median of a few.
Clock::duration medianRunTime(const ScratchDirectory& dir, const std::vector<std::string>& arguments = {}) {
  std::vector<Clock::duration> runTimes;
  for (int i = 0; i < 5; ++i) {
    const std::string before = readFileBytes(dir.file(kDataFileName));
    const auto start = Clock::now();
    const ProcessResult result = runQuorvexBinaryUntilTheMazeHolds(dir.path(), kKeys, arguments);
    runTimes.push_back(Clock::now() - start);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(universeProblem(before, readFileBytes(dir.file(kDataFileName))), "");
    EXPECT_EQ(mapProblem(readFileBytes(dir.file(kDataFileName)), readFileBytes(dir.file(kMapFileName))), "");
  }
  std::sort(runTimes.begin(), runTimes.end());
  return runTimes[runTimes.size() / 2];
}

// Moments spread evenly over 1.2 run times, jittered within each step, in
// random order.
std::vector<Clock::duration> spreadKillDelays(Clock::duration runTime, int runs) {
  std::mt19937 random(20240611);
  std::vector<Clock::duration> delays;
  for (int i = 0; i < runs; ++i) {
    const double at = (i + std::uniform_real_distribution<double>(0, 1)(random)) / runs * 1.2;
    delays.push_back(std::chrono::duration_cast<Clock::duration>(runTime * at));
  }
  std::shuffle(delays.begin(), delays.end(), random);
  return delays;
}

TEST(KilledRun, FilesAreAllOldOrAllNew) {
  // What each seed writes: a complete run on the sample universe.
  std::map<std::uint64_t, FileSet> reference;
  for (const std::uint64_t seed : kSeeds) {
    ScratchDirectory dir;
    writeFileBytes(dir.file(kDataFileName), sampleUniverse());
    const ProcessResult run = runQuorvexBinary(dir.path(), kKeys, argumentsFor(seed));
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    reference[seed] = filesOf(dir);
  }

  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  const Clock::duration runTime = medianRunTime(dir, argumentsFor(kSeeds[0]));
  const int runs = killRuns();
  const std::vector<Clock::duration> delays = spreadKillDelays(runTime, runs);

  int completed = 0, killedOld = 0, killedNew = 0, insideCommit = 0, recoveredOld = 0, recoveredNew = 0;
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const std::uint64_t seed = kSeeds[static_cast<std::size_t>(i) % kSeeds.size()];
    const FileSet before = filesOf(dir);
    const KilledRun run = runAndKill(dir.path(), delays[static_cast<std::size_t>(i)], SIGKILL, argumentsFor(seed));
    const FileSet killed = filesOf(dir);
    const bool leftSome = !leftovers(dir).empty();
    // The next run recovers before its first question, where it then stops.
    const ProcessResult recovery = runQuorvexBinary(dir.path(), "", argumentsFor(seed));
    const bool saidRecovered =
        recovery.output.find("An earlier run was stopped during its commit") != std::string::npos;
    const FileSet after = filesOf(dir);
    ASSERT_TRUE(leftovers(dir).empty()) << "left after the recovery: " << leftovers(dir)[0];
    ASSERT_TRUE(after == before || after == reference[seed]) << "some files old, some new\n" << recovery.output;
    if (run.exited) {
      ASSERT_EQ(run.exitStatus, 0) << run.output;
      ASSERT_TRUE(killed == reference[seed]);
      ASSERT_FALSE(leftSome);
      ++completed;
    } else if (killed == before && !leftSome) {
      ++killedOld;
    } else if (killed == reference[seed] && !leftSome) {
      ++killedNew;
    } else {
      ++insideCommit;
      (after == before ? recoveredOld : recoveredNew) += 1;
    }
    // A mixed set is never left to the next run without saying so.
    if (killed != before && killed != reference[seed]) {
      ASSERT_TRUE(saidRecovered) << recovery.output;
    }
    if (after == before && i > 0) continue;  // checked before
    // Whenever the files are one run's, --check finds them sound.
    const ProcessResult check = runQuorvexBinary(dir.path(), "", {"--check"});
    ASSERT_EQ(check.exitStatus, 0) << check.output;
  }

  // Whatever the kills left behind, the next run removes it.
  const ProcessResult last = runQuorvexBinaryUntilTheMazeHolds(dir.path(), kKeys, argumentsFor(kSeeds[0]));
  ASSERT_EQ(last.exitStatus, 0) << last.output;
  EXPECT_TRUE(filesOf(dir) == reference[kSeeds[0]]);
  EXPECT_TRUE(leftovers(dir).empty());
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{kMapFileName, kDataFileName, "r.json", "u.svg"}));

  EXPECT_GT(killedOld, 0);
  EXPECT_GT(completed + killedNew, 0);
  std::cout << "kill test: " << runs << " runs with the map, the picture and the report killed with SIGKILL, run time "
            << std::chrono::duration_cast<std::chrono::microseconds>(runTime).count() << " us\n"
            << "  all files old: " << killedOld << "\n"
            << "  all files new, killed before exit: " << killedNew << "\n"
            << "  completed before the kill: " << completed << "\n"
            << "  killed inside the commit, leaving its files: " << insideCommit << "; the next run undid "
            << recoveredOld << " and finished " << recoveredNew << "\n"
            << "  mixed or left behind after the next run: 0" << std::endl;
  RecordProperty("all_old", killedOld);
  RecordProperty("all_new", killedNew + completed);
  RecordProperty("inside_commit", insideCommit);
}

// Every entry of the directory with its bytes.
std::map<std::string, std::string> snapshotOf(const ScratchDirectory& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.entries()) files[name] = readFileBytes(dir.file(name));
  return files;
}

// A run of the program under strace, which injects `injections` (strace's
// -e inject= values) into its system calls; true when it was killed.
// `log`, when given, receives strace's log of the traced calls.
constexpr const char* kCommitCalls = "linkat,renameat,renameat2,unlinkat,fsync,pwrite64,ftruncate";

bool runWithInjections(const ScratchDirectory& dir, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& injections, std::string* log = nullptr,
                       const char* traced = kCommitCalls) {
  std::string command = "(cd '" + dir.path() + "' && printf '250\\rY1\\r' | strace -f -qq -o '" + dir.path() +
                        ".strace.log' -e trace=" + traced;
  for (const std::string& injection : injections) command += " -e inject=" + injection;
  command += " '" + std::string(QUORVEX_BINARY) + "'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  command += ") >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  (void)status;
  const std::string shown = readIfPresent(dir.path() + ".strace.log");
  std::remove((dir.path() + ".strace.log").c_str());
  if (log != nullptr) *log = shown;
  return shown.find("killed by SIGKILL") != std::string::npos;
}

// How many calls of `call` a strace log shows.
int callsIn(const std::string& log, const std::string& call) {
  int count = 0;
  for (std::size_t at = log.find(call + "("); at != std::string::npos; at = log.find(call + "(", at + 1)) ++count;
  return count;
}

bool straceWorks() { return std::system("strace -qq -o /dev/null -e trace=none true >/dev/null 2>&1") == 0; }

struct SyscallSetting {
  const char* name;
  bool linkedData;  // obdata.dat with a second hard link: written in place
  // The last write of the run, the in-place write of obdata.dat after the
  // picture and the map were renamed, made to fail: the commit rolls back.
  bool failLastWrite;
  std::vector<const char*> killed;  // the system calls killed at, each at its 1st, 2nd, ... call
};

void prepareSyscallDirectory(const ScratchDirectory& dir, bool linkedData) {
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  writeFileBytes(dir.file(kMapFileName), "an old map\r\n");
  writeFileBytes(dir.file("u.svg"), "<svg>old</svg>\n");
  if (linkedData) {
    ASSERT_EQ(::link(dir.file(kDataFileName).c_str(), dir.file("backup.dat").c_str()), 0);
  }
}

// SIGKILL at each system call of the commit that changes the disk, and of
// its rollback (the in-place write of a hard-linked obdata.dat made to fail
// after the map and the picture were renamed): after the next run's
// recovery, every file is old or every file is new, and nothing is left.
TEST(KilledRun, AtEachSystemCallOfTheCommitAndOfTheRollback) {
  if (!straceWorks()) GTEST_SKIP() << "strace is not installed or may not trace here";
  const std::vector<std::string> arguments{"--seed=77", "--svg=u.svg"};
  const std::vector<SyscallSetting> settings{
      {"commit", false, false, {"linkat", "renameat", "unlinkat", "fsync", "pwrite64"}},
      {"in place", true, false, {"linkat", "renameat", "unlinkat", "fsync", "pwrite64", "ftruncate"}},
      {"rollback", true, true, {"renameat", "unlinkat", "fsync", "ftruncate"}},
  };
  int kills = 0, undone = 0, finished = 0;
  for (const SyscallSetting& setting : settings) {
    SCOPED_TRACE(setting.name);
    // As before, and as a complete run leaves them.
    std::map<std::string, std::string> before, after;
    std::string failure;
    {
      ScratchDirectory dir;
      prepareSyscallDirectory(dir, setting.linkedData);
      before = snapshotOf(dir);
      std::string log;
      ASSERT_FALSE(runWithInjections(dir, arguments, {}, &log));
      if (setting.failLastWrite) failure = "pwrite64:error=EIO:when=" + std::to_string(callsIn(log, "pwrite64"));
      after = snapshotOf(dir);
      ASSERT_EQ(after.count(kMapFileName), 1u);
      ASSERT_EQ(mapProblem(after.at(kDataFileName), after.at(kMapFileName)), "");
    }
    if (!failure.empty()) {
      ScratchDirectory dir;
      prepareSyscallDirectory(dir, setting.linkedData);
      ASSERT_FALSE(runWithInjections(dir, arguments, {failure}));
      ASSERT_TRUE(snapshotOf(dir) == before) << "the injected failure did not fail the run";
    }
    for (const char* call : setting.killed) {
      for (int when = 1;; ++when) {
        SCOPED_TRACE(std::string(call) + " #" + std::to_string(when));
        ScratchDirectory dir;
        prepareSyscallDirectory(dir, setting.linkedData);
        std::vector<std::string> injections{std::string(call) + ":signal=SIGKILL:when=" + std::to_string(when)};
        if (!failure.empty()) injections.push_back(failure);
        if (!runWithInjections(dir, arguments, injections)) break;  // past the last such call
        ++kills;
        const ProcessResult recovery = runQuorvexBinary(dir.path(), "", arguments);
        const auto recovered = snapshotOf(dir);
        if (recovered == before) {
          ++undone;
        } else if (recovered == after) {
          ++finished;
        } else {
          std::string names;
          for (const auto& entry : recovered) names += " " + entry.first;
          FAIL() << "neither all old nor all new:" << names << "\n" << recovery.output;
        }
        if (recovered == after) {
          ASSERT_EQ(runQuorvexBinary(dir.path(), "", {"--check"}).exitStatus, 0);
        }
      }
    }
  }
  EXPECT_GT(kills, 20);
  std::cout << "system call kills: " << kills
            << " SIGKILLs at each system call of the commit and the rollback; the next "
            << "run undid " << undone << " and finished " << finished << "; mixed or left behind: 0" << std::endl;
  RecordProperty("syscall_kills", kills);
}

// Names of the commit's own pattern in the directory `path`: temporaries,
// old names and copies (".NAME.new-XXXXXX", ".NAME.old-XXXXXX") of any
// file, and the record.
std::vector<std::string> commitNamesIn(const std::string& path) {
  std::vector<std::string> found;
  for (const std::string& name : entriesOf(path)) {
    const std::size_t tag = name.size() > 11 ? name.size() - 11 : std::string::npos;
    const bool side = name[0] == '.' && tag != std::string::npos &&
                      (name.compare(tag, 5, ".new-") == 0 || name.compare(tag, 5, ".old-") == 0);
    if (side || name.rfind(".quorvex-commit", 0) == 0) found.push_back(name);
  }
  return found;
}

struct LitterSetting {
  const char* name;
  std::vector<std::string> arguments;  // besides the seed
  bool linkedAway;                     // obdata.dat and UNIVERSE.MAP symbolic links into other/
};

// SIGKILL at every system call that makes, changes or removes a name, an
// attribute or data, in runs with each extra output and with the game's
// files linked into another directory; the next run is asked for no extra
// output. Afterwards no directory holds a name of the commit's pattern.
TEST(KilledRun, NothingOfTheCommitIsLeftInAnyDirectoryWhateverTheNextRunWrites) {
  if (!straceWorks()) GTEST_SKIP() << "strace is not installed or may not trace here";
  const char* calls = "openat,fsetxattr,linkat,renameat,unlinkat,fsync,pwrite64,ftruncate,fchmod";
  const std::vector<LitterSetting> settings{
      {"svg", {"--svg=u.svg"}, false},
      {"export", {"--export=e.json"}, false},
      {"html", {"--html=p.html"}, false},
      {"report", {"--report=r.json"}, false},
      {"links into another directory", {"--svg=other/u.svg", "--export=e.json"}, true},
  };
  int kills = 0;
  for (const LitterSetting& setting : settings) {
    SCOPED_TRACE(setting.name);
    std::vector<std::string> arguments{"--seed=77"};
    arguments.insert(arguments.end(), setting.arguments.begin(), setting.arguments.end());
    for (const char* call :
         {"openat", "fsetxattr", "linkat", "renameat", "unlinkat", "fsync", "pwrite64", "ftruncate", "fchmod"}) {
      for (int when = 1;; ++when) {
        SCOPED_TRACE(std::string(call) + " #" + std::to_string(when));
        ScratchDirectory dir;
        std::filesystem::create_directory(dir.file("other"));
        const std::string data = setting.linkedAway ? "other/" + std::string(kDataFileName) : kDataFileName;
        writeFileBytes(dir.file(data), sampleUniverse());
        writeFileBytes(dir.file(setting.linkedAway ? "other/" + std::string(kMapFileName) : kMapFileName),
                       "an old map\r\n");
        if (setting.linkedAway) {
          std::filesystem::create_symlink("other/" + std::string(kDataFileName), dir.file(kDataFileName));
          std::filesystem::create_symlink("other/" + std::string(kMapFileName), dir.file(kMapFileName));
        }
        const std::string injection = std::string(call) + ":signal=SIGKILL:when=" + std::to_string(when);
        if (!runWithInjections(dir, arguments, {injection}, nullptr, calls)) break;  // past the last such call
        ++kills;
        const ProcessResult next = runQuorvexBinary(dir.path(), "", {"--seed=77"});
        EXPECT_EQ(commitNamesIn(dir.path()), std::vector<std::string>{}) << next.output;
        EXPECT_EQ(commitNamesIn(dir.file("other")), std::vector<std::string>{}) << next.output;
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(kills, 100);
  std::cout << "litter: " << kills << " SIGKILLs at each system call of runs with each extra output and with links "
            << "into another directory; names of the commit's pattern left after the next run: 0" << std::endl;
  RecordProperty("litter_kills", kills);
}

// A commit killed after its record: --check and a dry run change nothing,
// call nothing sound, exit 1 and say what completes it; the next run does.
TEST(KilledRun, UnfinishedCommitReportedByCheckAndDryRunAndFinishedByTheNextRun) {
  if (!straceWorks()) GTEST_SKIP() << "strace is not installed or may not trace here";
  ScratchDirectory dir;
  prepareSyscallDirectory(dir, false);
  const std::vector<std::string> arguments{"--seed=77", "--svg=u.svg"};
  ASSERT_TRUE(runWithInjections(dir, arguments, {"renameat:signal=SIGKILL:when=2"}));
  const auto killed = snapshotOf(dir);
  ASSERT_EQ(killed.count(".quorvex-commit"), 1u);

  const ProcessResult check = runQuorvexBinary(dir.path(), "", {"--check"});
  EXPECT_EQ(check.exitStatus, 1) << check.output;
  EXPECT_NE(check.output.find("a run of quorvex without --dry-run or --check completes it"), std::string::npos)
      << check.output;
  EXPECT_NE(check.output.find(" unfinished commit: "), std::string::npos) << check.output;
  const ProcessResult dryRun = runQuorvexBinary(dir.path(), kKeys, {"--dry-run", "--seed=77"});
  EXPECT_EQ(dryRun.exitStatus, 1) << dryRun.output;
  EXPECT_NE(dryRun.output.find("stopped during its commit"), std::string::npos) << dryRun.output;
  EXPECT_TRUE(snapshotOf(dir) == killed) << "a check or a dry run changed the files";

  const ProcessResult next = runQuorvexBinary(dir.path(), "", arguments);
  EXPECT_NE(next.output.find("An earlier run was stopped during its commit: it is now finished"), std::string::npos)
      << next.output;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{kMapFileName, kDataFileName, "u.svg"}));
  EXPECT_EQ(runQuorvexBinary(dir.path(), "", {"--check"}).exitStatus, 0);
}

// A recovering run killed during its own recovery, at each of its unlinkat
// calls (removing the old copies of a commit it has finished): the run
// after it finishes the commit, never undoes it.
TEST(KilledRun, AFinishedRecoveryKilledWhileRemovingTheOldCopiesStaysFinished) {
  if (!straceWorks()) GTEST_SKIP() << "strace is not installed or may not trace here";
  const std::vector<std::string> arguments{"--seed=77", "--svg=u.svg"};
  std::map<std::string, std::string> after;
  {
    ScratchDirectory dir;
    prepareSyscallDirectory(dir, false);
    ASSERT_FALSE(runWithInjections(dir, arguments, {}));
    after = snapshotOf(dir);
  }
  int kills = 0;
  for (int when = 1;; ++when) {
    SCOPED_TRACE("unlinkat #" + std::to_string(when) + " of the recovery");
    ScratchDirectory dir;
    prepareSyscallDirectory(dir, false);
    // Killed after the commit point: two of the three renames made.
    ASSERT_TRUE(runWithInjections(dir, arguments, {"renameat:signal=SIGKILL:when=2"}));
    if (!runWithInjections(dir, {"--seed=77"}, {"unlinkat:signal=SIGKILL:when=" + std::to_string(when)})) break;
    ++kills;
    const ProcessResult third = runQuorvexBinary(dir.path(), "", {"--seed=77"});
    EXPECT_EQ(third.output.find("it is undone"), std::string::npos) << third.output;
    ASSERT_TRUE(snapshotOf(dir) == after) << third.output;
  }
  EXPECT_GE(kills, 2);
}

// A commit killed after two of its renames, and then a target made
// immutable: the recovery can neither finish nor undo that file. Every other
// file is put back, the record stays, and once the file may change again the
// next run completes the undo: all old, nothing left.
TEST(KilledRun, ARecoveryThatCannotFinishPutsBackEveryFileItCan) {
  if (!straceWorks()) GTEST_SKIP() << "strace is not installed or may not trace here";
  ScratchDirectory dir;
  prepareSyscallDirectory(dir, false);
  writeFileBytes(dir.file("e.json"), "{\"old\": true}\n");
  const std::vector<std::string> arguments{"--seed=77", "--svg=u.svg", "--export=e.json", "--html=p.html"};
  const auto before = snapshotOf(dir);
  // The renames: u.svg, e.json, p.html, then the map and obdata.dat.
  ASSERT_TRUE(runWithInjections(dir, arguments, {"renameat:signal=SIGKILL:when=3"}));
  const auto immutable = [&](bool on) {
    return std::system(("chattr " + std::string(on ? "+i" : "-i") + " '" + dir.file(kMapFileName) + "' >/dev/null 2>&1")
                           .c_str()) == 0;
  };
  if (!immutable(true)) GTEST_SKIP() << "chattr +i is refused here (not root, or the file system)";
  const ProcessResult stuck = runQuorvexBinary(dir.path(), "", {"--seed=77"});
  EXPECT_EQ(stuck.exitStatus, 1) << stuck.output;
  EXPECT_NE(stuck.output.find("(putting back UNIVERSE.MAP)"), std::string::npos) << stuck.output;
  // Every file but the map's old name is as before; the record is kept.
  for (const char* name : {kDataFileName, kMapFileName, "u.svg", "e.json"}) {
    EXPECT_TRUE(readFileBytes(dir.file(name)) == before.at(name)) << name;
  }
  EXPECT_FALSE(fileExists(dir.file("p.html")));
  EXPECT_TRUE(fileExists(dir.file(".quorvex-commit")));
  ASSERT_TRUE(immutable(false));
  const ProcessResult next = runQuorvexBinary(dir.path(), "", {"--seed=77"});
  EXPECT_NE(next.output.find("it is undone (every file is the old one)"), std::string::npos) << next.output;
  EXPECT_TRUE(snapshotOf(dir) == before) << next.output;
}

// --check with an extra output while a commit is unfinished writes nothing:
// the extra file would be drawn from files that may be part old, part new.
TEST(KilledRun, CheckWritesNoExtraFileFromAnUnfinishedCommit) {
  if (!straceWorks()) GTEST_SKIP() << "strace is not installed or may not trace here";
  ScratchDirectory dir;
  prepareSyscallDirectory(dir, false);
  ASSERT_TRUE(runWithInjections(dir, {"--seed=77", "--svg=u.svg"}, {"renameat:signal=SIGKILL:when=2"}));
  const auto killed = snapshotOf(dir);
  for (const char* option : {"--svg=x.svg", "--export=x.json", "--html=x.html"}) {
    SCOPED_TRACE(option);
    const ProcessResult check = runQuorvexBinary(dir.path(), "", {"--check", option});
    EXPECT_EQ(check.exitStatus, 1) << check.output;
    EXPECT_NE(check.output.find("nothing written to x."), std::string::npos) << check.output;
    EXPECT_TRUE(snapshotOf(dir) == killed) << check.output;
  }
}

// Under a umask that lets the group write (002, as a shared game directory
// is used), the record is still made writable by its owner only: the next
// run trusts it and finishes the commit.
TEST(KilledRun, UnderAGroupWritableUmaskTheRecordIsTrustedAndFinished) {
  if (!straceWorks()) GTEST_SKIP() << "strace is not installed or may not trace here";
  ScratchDirectory dir;
  prepareSyscallDirectory(dir, false);
  const std::vector<std::string> arguments{"--seed=77", "--svg=u.svg"};
  const mode_t previous = ::umask(002);
  const bool killed = runWithInjections(dir, arguments, {"renameat:signal=SIGKILL:when=2"});
  ::umask(previous);
  ASSERT_TRUE(killed);
  struct stat record {};
  ASSERT_EQ(::stat(dir.file(".quorvex-commit").c_str(), &record), 0);
  EXPECT_EQ(record.st_mode & 0777, 0644u);
  const ProcessResult next = runQuorvexBinary(dir.path(), "", arguments);
  EXPECT_NE(next.output.find("An earlier run was stopped during its commit: it is now finished"), std::string::npos)
      << next.output;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{kMapFileName, kDataFileName, "u.svg"}));
}

// An extra output given with ".." keeps its directory's absolute path in
// the record (a record naming ".." is refused as damaged): a run killed
// after its first rename is finished by the next run like any other.
TEST(KilledRun, AnOutputNamedWithDotDotIsFinishedByItsAbsolutePath) {
  if (!straceWorks()) GTEST_SKIP() << "strace is not installed or may not trace here";
  ScratchDirectory dir;
  prepareSyscallDirectory(dir, false);
  ASSERT_EQ(::mkdir(dir.file("pictures").c_str(), 0755), 0);
  const std::string picture = "pictures/../pictures/u.svg";
  const std::vector<std::string> arguments{"--seed=77", "--svg=" + picture};
  ASSERT_TRUE(runWithInjections(dir, arguments, {"renameat:signal=SIGKILL:when=2"}));
  ASSERT_EQ(snapshotOf(dir).count(".quorvex-commit"), 1u);
  const std::string drawn = readFileBytes(dir.file("pictures/u.svg"));
  EXPECT_NE(drawn.find("<svg"), std::string::npos);

  const ProcessResult next = runQuorvexBinary(dir.path(), "", arguments);
  EXPECT_NE(next.output.find("An earlier run was stopped during its commit: it is now finished"), std::string::npos)
      << next.output;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{kMapFileName, kDataFileName, "pictures", "u.svg"}));
  EXPECT_EQ(entriesOf(dir.file("pictures")), std::vector<std::string>{"u.svg"});
  EXPECT_EQ(runQuorvexBinary(dir.path(), "", {"--check"}).exitStatus, 0);
}

// SIGTERM can be caught: the run then ends with 143, removes what it had
// half-written, and says truthfully how far it got; it is held back during
// the commit's renames, so the two files always come from one run.
TEST(TerminatedRun, LeavesNoTemporaryFileAndSaysWhatWasWritten) {
  ScratchDirectory dir;
  const std::string dataPath = dir.file(kDataFileName);
  const std::string mapPath = dir.file(kMapFileName);
  writeFileBytes(dataPath, sampleUniverse());
  constexpr int kTerminatedRuns = 120;
  const std::vector<Clock::duration> delays = spreadKillDelays(medianRunTime(dir), kTerminatedRuns);

  int terminated = 0;
  int endedMidLine = 0;
  for (int i = 0; i < kTerminatedRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const std::string before = readFileBytes(dataPath);
    const std::string mapBefore = readFileBytes(mapPath);
    const KilledRun run = runAndKill(dir.path(), delays[static_cast<std::size_t>(i)], SIGTERM);
    const std::string after = readFileBytes(dataPath);
    const std::string mapAfter = readFileBytes(mapPath);
    const bool dataNew = after != before;
    const bool mapNew = mapAfter != mapBefore;
    if (dataNew) {
      ASSERT_EQ(universeProblem(before, after), "");
    }
    ASSERT_EQ(dataNew, mapNew) << "obdata.dat and UNIVERSE.MAP from different runs";
    if (mapNew) {
      ASSERT_EQ(mapProblem(after, mapAfter), "");
    }
    ASSERT_EQ(dir.entries(), (std::vector<std::string>{kMapFileName, kDataFileName})) << run.output;
    if (run.exited && run.output.find("Error encountered in map.") != std::string::npos) {
      // A seed of the clock whose maze cannot be held (about one in several
      // thousand at this factor): the run gives up and writes nothing.
      ASSERT_EQ(run.exitStatus, 1) << run.output;
      ASSERT_FALSE(dataNew) << run.output;
      continue;
    }
    if (run.exited) {
      ASSERT_EQ(run.exitStatus, 0) << run.output;
      continue;
    }
    ASSERT_EQ(run.exitStatus, 128 + SIGTERM);
    if (run.output.empty()) {
      // Killed while starting up, before its handlers were in place.
      ASSERT_FALSE(dataNew);
      continue;
    }
    ++terminated;
    const std::size_t said = run.output.find("Terminated: ");
    ASSERT_NE(said, std::string::npos) << run.output;
    const std::string message = run.output.substr(said);
    // The text gathered for the pipe comes out before the message, once:
    // no line is shown twice, and a phase's dots may end right before it.
    const std::string shownBefore = run.output.substr(0, said);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < shownBefore.size();) {
      const std::size_t end = std::min(shownBefore.find("\r\n", at), shownBefore.size());
      if (end > at) lines.push_back(shownBefore.substr(at, end - at));
      at = end + 2;
    }
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end()) << run.output;
    if (shownBefore.size() > 2 && shownBefore[shownBefore.size() - 3] == '.') ++endedMidLine;
    EXPECT_NE(message.find(dataNew ? "obdata.dat and UNIVERSE.MAP hold the new universe." : "nothing was written."),
              std::string::npos)
        << message;
  }
  EXPECT_GT(terminated, 0);
  // Most runs are stopped within a phase, with its dots only gathered yet.
  EXPECT_GT(endedMidLine, 0);
  std::cout << "terminate test: " << kTerminatedRuns << " runs sent SIGTERM, " << terminated << " ended by it ("
            << endedMidLine << " in the middle of a progress line), no temporary file left" << std::endl;
}

// Everything left to read from `fd`, up to its end.
std::string readAllFrom(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// Where the file system cannot make unnamed files (no O_TMPFILE), the commit
// writes named temporaries; a signal that ends the run while one is being
// written must remove it. The child runs the real run in the test's own
// build, on a file system that refuses O_TMPFILE and that sends SIGTERM to
// the run as soon as a named temporary holds data.
TEST(TerminatedRun, RemovesTheNamedTemporariesOfAFileSystemWithoutUnnamedFiles) {
  class NamedTemporariesOnly : public FaultyFileSystem {
   public:
    explicit NamedTemporariesOnly(int report) : FaultyFileSystem(-1, 0), report_(report) {}
    int createUnnamed(FileHandle, FileHandle&) override { return EOPNOTSUPP; }
    int createNamed(FileHandle at, const std::string& name, FileHandle& fd) override {
      const int error = FaultyFileSystem::createNamed(at, name, fd);
      if (error == 0) {
        named_ = fd;
        const std::string line = name + "\n";
        if (::write(report_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(90);
      }
      return error;
    }
    int writeAt(FileHandle fd, std::string_view bytes, std::uint64_t offset) override {
      const int error = FaultyFileSystem::writeAt(fd, bytes, offset);
      if (fd == named_) ::kill(::getpid(), SIGTERM);  // delivered here, or when the run lets signals in again
      return error;
    }

   private:
    int report_;
    FileHandle named_;
  };

  ScratchDirectory dir;
  const std::string universe = sampleUniverse();
  writeFileBytes(dir.file(kDataFileName), universe);
  int names[2];
  int screen[2];
  ASSERT_EQ(::pipe(names), 0);
  ASSERT_EQ(::pipe(screen), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(names[0]);
    ::close(screen[0]);
    ::dup2(screen[1], STDOUT_FILENO);
    restoreDefaultSignals();
    installSignalHandlers();
    NamedTemporariesOnly fs(names[1]);
    MemoryConsole console(kKeys);
    RunOptions options;
    options.seed = 1234;
    const int status = runQuorvex(console, fs, options);
    ::_exit(status == 0 ? 91 : 92);  // the signal should have ended the run
  }
  ::close(names[1]);
  ::close(screen[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string created = readAllFrom(names[0]);
  const std::string shown = readAllFrom(screen[0]);
  ::close(names[0]);
  ::close(screen[0]);

  ASSERT_TRUE(WIFEXITED(status)) << shown;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << shown;
  EXPECT_NE(created, "") << "no named temporary was made";
  EXPECT_NE(shown.find("Terminated: "), std::string::npos) << shown;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{kDataFileName})) << "temporaries made:\n" << created;
  EXPECT_EQ(readFileBytes(dir.file(kDataFileName)), universe);
}

// A power cut just after a run said "Done" may keep everything but the
// removal of the record that obdata.dat carried. The next run, a dry run
// and a check take the files for what they are, all new: the record goes
// without a word, and nothing is refused.
TEST(KilledRun, ARecordLeftOnTheDataFileOfAFinishedRunGoesWithoutAWord) {
  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  ASSERT_EQ(runQuorvexBinary(dir.path(), kKeys, argumentsFor(kSeeds[0])).exitStatus, 0);
  const FileSet finished = filesOf(dir);
  struct stat directory {};
  struct stat data {};
  struct stat map {};
  ASSERT_EQ(::stat(dir.path().c_str(), &directory), 0);
  ASSERT_EQ(::stat(dir.file(kDataFileName).c_str(), &data), 0);
  ASSERT_EQ(::stat(dir.file(kMapFileName).c_str(), &map), 0);
  // The record the run's commit carried: both files replaced, the old ones
  // (gone now) under second names.
  const auto step = [&](const char* path, const std::string& temporary, const std::string& backup,
                        const struct stat& now) {
    CommitStep s;
    s.path = path;
    s.temporary = temporary;
    s.backup = backup;
    s.newInode = now.st_ino;
    s.oldDevice = now.st_dev;
    s.oldInode = now.st_ino + 1000;
    s.directoryDevice = directory.st_dev;
    s.directoryInode = directory.st_ino;
    return s;
  };
  const std::string record =
      encodeCommitRecord({RecordStage::kFinish,
                          {step(kMapFileName, ".UNIVERSE.MAP.new-Ab12Cd", ".UNIVERSE.MAP.old-Ef34Gh", map),
                           step(kDataFileName, kRecordCarrierTemporary, ".obdata.dat.old-Ij56Kl", data)}});
  const std::string path = dir.file(kDataFileName);
  const auto leaveRecord = [&] {
    return ::setxattr(path.c_str(), "user.quorvex.commit", record.data(), record.size(), 0) == 0;
  };
  if (!leaveRecord()) GTEST_SKIP() << "the file system keeps no extended attributes: " << std::strerror(errno);

  const ProcessResult check = runQuorvexBinary(dir.path(), "", {"--check"});
  EXPECT_EQ(check.exitStatus, 0) << check.output;
  const ProcessResult dryRun = runQuorvexBinary(dir.path(), kKeys, {"-n", "--seed=5"});
  EXPECT_EQ(dryRun.exitStatus, 0) << dryRun.output;
  EXPECT_TRUE(filesOf(dir) == finished);
  EXPECT_GE(::getxattr(path.c_str(), "user.quorvex.commit", nullptr, 0), 0) << "a dry run or a check removed it";

  // The next run asks its first question at once, having said nothing.
  const ProcessResult next = runQuorvexBinary(dir.path(), "", argumentsFor(kSeeds[1]));
  EXPECT_EQ(next.output.find("An earlier run was stopped"), std::string::npos) << next.output;
  EXPECT_NE(next.output.find("Enter desired"), std::string::npos) << next.output;
  EXPECT_LT(::getxattr(path.c_str(), "user.quorvex.commit", nullptr, 0), 0) << "the record was kept";
  EXPECT_TRUE(filesOf(dir) == finished);
}

}  // namespace
}  // namespace quorvex::testing
