// The game's directory as a whole: two runs started together never mix their
// files (one runs, the other is refused before its dialogue); a directory
// without read permission is locked through obdata.dat and its sync failure
// is only a warning; a current directory whose path is far longer than
// PATH_MAX works, since no path is ever built from it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "app/run_sequence.h"
#include "support/maze_checks.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

constexpr const char* kKeys = "250\rY1\r";
constexpr const char* kRefusal = "another Quorvex run (process ";

// The refusal that names the run `holder` as the one rebuilding `directory`.
std::string refusalBy(pid_t holder, const std::string& directory) {
  return kRefusal + std::to_string(holder) + ") is rebuilding this directory (" + directory + ")";
}

struct Pair {
  std::string data;
  std::string map;
  bool operator==(const Pair&) const = default;
};

Pair pairOf(const std::string& directory) {
  return {readFileBytes(directory + "/" + kDataFileName), readFileBytes(directory + "/" + kMapFileName)};
}

// Reads what both processes show until one of them has closed its output
// (ended); returns its index, or -1 after `timeout`.
int waitForFirstEnd(StartedProcess (&processes)[2], std::string (&shown)[2], std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{processes[0].outputFd, POLLIN, 0}, {processes[1].outputFd, POLLIN, 0}};
    if (::poll(fds, 2, 100) < 0 && errno != EINTR) return -1;
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(processes[i].outputFd, buffer, sizeof buffer);
      if (n == 0) return i;
      if (n > 0) shown[i].append(buffer, static_cast<std::size_t>(n));
    }
  }
  return -1;
}

int exitStatusOf(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ConcurrentRuns, OneRunsTheOtherIsRefusedAndThePairIsOneRuns) {
  constexpr int kPairs = 60;
  const std::vector<std::string> seeds{"--seed=101", "--seed=202"};
  std::map<std::string, Pair> reference;
  for (const std::string& seed : seeds) {
    ScratchDirectory dir;
    writeFileBytes(dir.file(kDataFileName), sampleUniverse());
    const ProcessResult run = runQuorvexBinary(dir.path(), kKeys, {seed});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    reference[seed] = pairOf(dir.path());
  }

  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  int firstWon = 0, checksRefused = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    // Both wait for their keys at the first question, so whichever took
    // the lock holds it while the other starts.
    StartedProcess runs[2] = {startQuorvexBinaryHoldingInput(dir.path(), {seeds[0]}),
                              startQuorvexBinaryHoldingInput(dir.path(), {seeds[1]})};
    std::string shown[2];
    const int refused = waitForFirstEnd(runs, shown, std::chrono::seconds(10));
    ASSERT_GE(refused, 0) << "neither run was refused";
    const int winner = 1 - refused;
    if (pair % 10 == 0) {
      // A check while the winner holds the directory is refused too.
      // So are --check --svg and --show, which read the map and the names.
      for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
               {"--check"}, {"--check", "--svg=u.svg"}, {"--show", "--color=always"}}) {
        const ProcessResult check = runQuorvexBinary(dir.path(), "", arguments);
        EXPECT_EQ(check.exitStatus, 1) << arguments.back() << check.output;
        EXPECT_NE(check.output.find(refusalBy(runs[winner].pid, dir.path())), std::string::npos) << check.output;
      }
      ++checksRefused;
    }
    sendKeysAndClose(runs[winner], kKeys);
    const ProcessResult won = finishProcess(runs[winner]);
    ::close(runs[refused].outputFd);
    const int refusedStatus = exitStatusOf(runs[refused].pid);

    EXPECT_EQ(refusedStatus, 1) << shown[refused];
    EXPECT_NE(shown[refused].find(refusalBy(runs[winner].pid, dir.path())), std::string::npos) << shown[refused];
    EXPECT_EQ(shown[refused].find("Enter desired"), std::string::npos) << "refused after its dialogue began";
    EXPECT_EQ(won.exitStatus, 0) << won.output;
    EXPECT_TRUE(pairOf(dir.path()) == reference[seeds[static_cast<std::size_t>(winner)]])
        << "obdata.dat and UNIVERSE.MAP are not one run's";
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{kMapFileName, kDataFileName}));
    firstWon += winner == 0 ? 1 : 0;
    if (::testing::Test::HasFailure()) break;
  }
  std::cout << "concurrency test: " << kPairs << " pairs started together: each time one ran and one was refused "
            << "before its dialogue (the first started won " << firstWon << " times); " << checksRefused
            << " checks during a run refused" << std::endl;
}

// Mode 0333: files may be made and renamed, but the directory cannot be
// read, so neither locked nor synced through its own descriptor: the lock
// is taken on obdata.dat, and the sync failure is a warning.
TEST(UnreadableDirectory, RunSucceedsWithAWarningAboutTheSync) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the binary under an unprivileged user id";
  constexpr uid_t kNobody = 65534;
  ScratchDirectory dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
  const std::string game = dir.file("game");
  ASSERT_EQ(::mkdir(game.c_str(), 0755), 0);
  const std::string before = sampleUniverse();
  writeFileBytes(game + "/" + kDataFileName, before);
  writeFileBytes(game + "/" + kMapFileName, "old map\r\n");
  for (const char* name : {kDataFileName, kMapFileName}) {
    ASSERT_EQ(::chown((game + "/" + name).c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chmod(game.c_str(), 0333), 0);

  StartedProcess process = startQuorvexBinaryHoldingInput(game, {"--seed=5"}, kNobody);
  std::string shown;
  ASSERT_TRUE(readOutputUntil(process, "Enter desired", shown)) << shown;
  StartedProcess second = startQuorvexBinaryHoldingInput(game, {"--seed=6"}, kNobody);
  sendKeysAndClose(second, kKeys);
  const ProcessResult refused = finishProcess(second);
  EXPECT_EQ(refused.exitStatus, 1) << refused.output;
  EXPECT_NE(refused.output.find(refusalBy(process.pid, game)), std::string::npos) << refused.output;
  sendKeysAndClose(process, kKeys);
  ProcessResult run = finishProcess(process);
  run.output = shown + run.output;
  ASSERT_EQ(::chmod(game.c_str(), 0755), 0);
  ASSERT_NE(run.exitStatus, 124) << "could not switch to an unprivileged user";
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("Enjoy!\r\n\r\nWarning: the directory " + game + " could not be synced (" +
                            std::string("Path/File access error") + "); the files are written\r\n"),
            std::string::npos)
      << run.output;
  const std::string after = readFileBytes(game + "/" + kDataFileName);
  EXPECT_EQ(universeProblem(before, after), "");
  EXPECT_EQ(mapProblem(after, readFileBytes(game + "/" + kMapFileName)), "");
  EXPECT_EQ(entriesOf(game), (std::vector<std::string>{kMapFileName, kDataFileName}));
}

// Two game directories reaching one obdata.dat, by a hard link and by a
// symbolic link: while a run holds it through one, a run and a check through
// the other are refused before their dialogue, nothing touched.
TEST(SharedUniverse, RunsInTwoDirectoriesExcludeEachOther) {
  for (const bool symbolic : {false, true}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    ScratchDirectory dir;
    const std::string first = dir.file("first");
    const std::string second = dir.file("second");
    ASSERT_EQ(::mkdir(first.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(second.c_str(), 0755), 0);
    writeFileBytes(first + "/" + kDataFileName, sampleUniverse());
    const std::string link = second + "/" + kDataFileName;
    if (symbolic) {
      std::filesystem::create_symlink(first + "/" + kDataFileName, link);
    } else {
      ASSERT_EQ(::link((first + "/" + kDataFileName).c_str(), link.c_str()), 0);
    }
    StartedProcess holder = startQuorvexBinaryHoldingInput(first, {"--seed=5"});
    std::string shown;
    ASSERT_TRUE(readOutputUntil(holder, "Enter desired", shown)) << shown;
    const std::string before = readFileBytes(link);
    const ProcessResult other = runQuorvexBinary(second, kKeys, {"--seed=6"});
    EXPECT_EQ(other.exitStatus, 1) << other.output;
    EXPECT_NE(other.output.find(refusalBy(holder.pid, second)), std::string::npos) << other.output;
    EXPECT_EQ(other.output.find("Enter desired"), std::string::npos) << other.output;
    const ProcessResult check = runQuorvexBinary(second, "", {"--check"});
    EXPECT_EQ(check.exitStatus, 1) << check.output;
    EXPECT_EQ(readFileBytes(link), before);
    EXPECT_EQ(entriesOf(second), std::vector<std::string>{kDataFileName});
    sendKeysAndClose(holder, kKeys);
    EXPECT_EQ(finishProcess(holder).exitStatus, 0);
    EXPECT_EQ(runQuorvexBinary(second, kKeys, {"--seed=6"}).exitStatus, 0);
  }
}

// Another run's temporaries beside a link target in a directory that run
// holds locked are left alone: the run removes stale temporaries there only
// under that directory's lock. Once the lock is gone, they are removed.
TEST(SharedUniverse, TemporariesInALockedLinkTargetDirectoryAreLeftAlone) {
  ScratchDirectory dir;
  std::filesystem::create_directory(dir.file("store"));
  writeFileBytes(dir.file("store/" + std::string(kDataFileName)), sampleUniverse());
  writeFileBytes(dir.file("store/" + std::string(kMapFileName)), "an old map\r\n");
  std::filesystem::create_symlink("store/" + std::string(kDataFileName), dir.file(kDataFileName));
  std::filesystem::create_symlink("store/" + std::string(kMapFileName), dir.file(kMapFileName));
  const std::vector<std::string> others{".obdata.dat.new-Other1", ".UNIVERSE.MAP.old-Other2"};
  for (const std::string& name : others) writeFileBytes(dir.file("store/" + name), "another run's\n");
  {
    const int store = ::open(dir.file("store").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(store, 0);
    ASSERT_EQ(::flock(store, LOCK_EX | LOCK_NB), 0);
    // A run that finds no answers: it has cleaned up before its first question.
    runQuorvexBinary(dir.path(), "", {"--seed=4"});
    ::close(store);
  }
  for (const std::string& name : others) EXPECT_TRUE(fileExists(dir.file("store/" + name))) << name;
  runQuorvexBinary(dir.path(), "", {"--seed=4"});
  for (const std::string& name : others) EXPECT_FALSE(fileExists(dir.file("store/" + name))) << name;
}

// A lock another program holds (flock(1) on obdata.dat or on the
// directory, read access is enough) is never blamed on Quorvex: the
// refusal names the holder's process, and a shared lock keeps only the
// runs that would change the files waiting.
TEST(ForeignLock, IsNamedAsAnotherProcessByItsId) {
  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  const ProcessResult made = runQuorvexBinary(dir.path(), kKeys, {"--seed=4"});
  ASSERT_EQ(made.exitStatus, 0) << made.output;
  const std::string held = "this directory (" + dir.path() + ") is locked by another process (process ";
  for (const char* target : {kDataFileName, "."}) {
    for (const bool exclusive : {false, true}) {
      SCOPED_TRACE(std::string(target) + (exclusive ? ", exclusive" : ", shared"));
      int ready[2];
      int release[2];
      ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
      ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
      const pid_t holder = ::fork();
      if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(target, O_RDONLY);
        const bool locked = fd >= 0 && ::flock(fd, exclusive ? LOCK_EX : LOCK_SH) == 0;
        char byte = locked ? 'y' : 'n';
        if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
        while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
      }
      ::close(release[0]);
      ::close(ready[1]);
      char byte = 0;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1);
      ASSERT_EQ(byte, 'y');
      const std::string byHolder = held + std::to_string(holder) + ", ";
      const Pair before = pairOf(dir.path());
      const struct {
        const char* what;
        std::vector<std::string> arguments;
        const char* keys;
        bool refused;
      } runs[] = {{"a run", {"--seed=5"}, kKeys, true},
                  {"a check", {"--check"}, "", exclusive},
                  {"a route", {"--route=1,2"}, "", exclusive}};
      for (const auto& run : runs) {
        const ProcessResult result = runQuorvexBinary(dir.path(), run.keys, run.arguments);
        EXPECT_EQ(result.output.find("Quorvex run"), std::string::npos) << run.what << ": " << result.output;
        EXPECT_EQ(result.output.find(byHolder) != std::string::npos, run.refused) << run.what << ": " << result.output;
        if (run.refused) {
          EXPECT_EQ(result.exitStatus, 1) << run.what << ": " << result.output;
        }
      }
      EXPECT_TRUE(pairOf(dir.path()) == before);
      ::close(release[1]);
      EXPECT_EQ(exitStatusOf(holder), 0);
      ::close(ready[0]);
    }
  }
}

// obdata.dat bound in as a mount of its own (as a container is handed a
// file): no name can be made beside it and no file renamed over it, so it
// is written in place, and the file it comes from gets the new universe.
TEST(BindMountedDataFile, IsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
  ScratchDirectory dir;
  const std::string source = dir.file("universe.dat");
  const std::string game = dir.file("game");
  ASSERT_EQ(::mkdir(game.c_str(), 0755), 0);
  const std::string before = sampleUniverse();
  writeFileBytes(source, before);
  writeFileBytes(game + "/" + kDataFileName, "");
  if (::mount(source.c_str(), (game + "/" + kDataFileName).c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "bind mounts are not allowed here: " << std::strerror(errno);
  }
  const ProcessResult run = runQuorvexBinary(game, kKeys, {"--seed=8"});
  const std::vector<std::string> entries = entriesOf(game);
  ::umount((game + "/" + kDataFileName).c_str());
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  const std::string after = readFileBytes(source);
  EXPECT_EQ(universeProblem(before, after), "");
  EXPECT_EQ(mapProblem(after, readFileBytes(game + "/" + kMapFileName)), "");
  EXPECT_EQ(entries, (std::vector<std::string>{kMapFileName, kDataFileName}));
}

TEST(LongDirectoryPath, RunWorksFiveThousandCharactersDeep) {
  ScratchDirectory dir;
  const std::string level(200, 'd');
  constexpr int kLevels = 25;
  for (int i = 0; i < kLevels; ++i) {
    ASSERT_EQ(::mkdir(level.c_str(), 0755), 0);
    ASSERT_EQ(::chdir(level.c_str()), 0);
  }
  const std::string before = sampleUniverse();
  writeFileBytes(kDataFileName, before);
  const ProcessResult run = runQuorvexBinary(".", kKeys, {"--seed=3", "--svg=u.svg", "--report=r.json"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  const std::string after = readFileBytes(kDataFileName);
  EXPECT_EQ(universeProblem(before, after), "");
  EXPECT_EQ(mapProblem(after, readFileBytes(kMapFileName)), "");
  EXPECT_TRUE(fileExists("u.svg") && fileExists("r.json"));
  EXPECT_EQ(entriesOf("."), (std::vector<std::string>{kMapFileName, kDataFileName, "r.json", "u.svg"}));
  for (const char* name : {kDataFileName, kMapFileName, "u.svg", "r.json"}) ::unlink(name);
  for (int i = 0; i < kLevels; ++i) {
    ASSERT_EQ(::chdir(".."), 0);
    ASSERT_EQ(::rmdir(level.c_str()), 0);
  }
}

}  // namespace
}  // namespace quorvex::testing
