// The real program killed with SIGKILL at moments spread over a whole run,
// many times over: obdata.dat must afterwards always be either the old bytes
// or a complete universe, never anything in between.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/run_sequence.h"
#include "support/maze_checks.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kKeys = "250\rY1\r";
constexpr int kRuns = 240;

struct KilledRun {
  bool exited = false;  // the run ended by itself before the kill came
  int exitStatus = -1;
  std::string output;
};

// Starts the program in `directory` with the keys on a pipe, kills it after
// `delay` and collects what it showed.
KilledRun runAndKill(const std::string& directory, Clock::duration delay, int signal = SIGKILL) {
  const StartedProcess process = startQuorvexBinary(directory, kKeys);
  std::this_thread::sleep_for(delay);
  ::kill(process.pid, signal);
  const ProcessResult result = finishProcess(process);
  KilledRun run;
  run.exitStatus = result.exitStatus;
  run.exited = result.exitStatus != 128 + signal;
  run.output = result.output;
  return run;
}

std::vector<std::string> temporaryFiles(const ScratchDirectory& dir) {
  std::vector<std::string> found;
  for (const std::string& name : dir.entries()) {
    if (name.rfind(".obdata.dat.new-", 0) == 0 || name.rfind(".UNIVERSE.MAP.new-", 0) == 0) found.push_back(name);
  }
  return found;
}

std::string readIfPresent(const std::string& path) { return fileExists(path) ? readFileBytes(path) : std::string(); }

// How long an undisturbed run takes here: the median of a few.
Clock::duration medianRunTime(const ScratchDirectory& dir) {
  std::vector<Clock::duration> runTimes;
  for (int i = 0; i < 5; ++i) {
    const std::string before = readFileBytes(dir.file(kDataFileName));
    const auto start = Clock::now();
    const ProcessResult result = runQuorvexBinaryUntilTheMazeHolds(dir.path(), kKeys);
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
std::vector<Clock::duration> spreadKillDelays(const ScratchDirectory& dir, int runs) {
  const Clock::duration runTime = medianRunTime(dir);
  std::mt19937 random(20240611);
  std::vector<Clock::duration> delays;
  for (int i = 0; i < runs; ++i) {
    const double at = (i + std::uniform_real_distribution<double>(0, 1)(random)) / runs * 1.2;
    delays.push_back(std::chrono::duration_cast<Clock::duration>(runTime * at));
  }
  std::shuffle(delays.begin(), delays.end(), random);
  return delays;
}

TEST(KilledRun, DataFileIsAlwaysOldOrCompleteNew) {
  ScratchDirectory dir;
  const std::string dataPath = dir.file(kDataFileName);
  const std::string mapPath = dir.file(kMapFileName);
  writeFileBytes(dataPath, sampleUniverse());

  const std::vector<Clock::duration> delays = spreadKillDelays(dir, kRuns);
  const Clock::duration runTime = medianRunTime(dir);

  int completed = 0, keptBeforeWriting = 0, keptWhileWriting = 0, newWithOldMap = 0, newWithNewMap = 0;
  int leftDataTemporary = 0, leftMapTemporary = 0, leftEmptyNameFile = 0;
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const std::string before = readFileBytes(dataPath);
    const std::string mapBefore = readIfPresent(mapPath);
    const std::vector<std::string> temporariesBefore = temporaryFiles(dir);

    const KilledRun run = runAndKill(dir.path(), delays[static_cast<std::size_t>(i)]);
    if (run.exited) {
      ASSERT_EQ(run.exitStatus, 0) << run.output;
    }

    const std::string after = readFileBytes(dataPath);
    const std::string mapAfter = readIfPresent(mapPath);
    const bool dataNew = after != before;
    const bool mapNew = mapAfter != mapBefore;
    if (dataNew) {
      ASSERT_EQ(universeProblem(before, after), "") << "obdata.dat is neither old nor complete";
    }
    if (mapNew) {
      // The map is written after the data file, and always matches it.
      ASSERT_TRUE(dataNew) << "UNIVERSE.MAP replaced while obdata.dat kept";
      ASSERT_EQ(mapProblem(after, mapAfter), "");
    }
    if (run.exited) {
      ASSERT_TRUE(dataNew && mapNew);
      ASSERT_NE(run.output.find("Enjoy!"), std::string::npos) << run.output;
      ++completed;
    } else if (!dataNew) {
      ++(run.output.find("Writing new universe") == std::string::npos ? keptBeforeWriting : keptWhileWriting);
    } else {
      ++(mapNew ? newWithNewMap : newWithOldMap);
    }

    const std::vector<std::string> temporaries = temporaryFiles(dir);
    ASSERT_TRUE(
        std::includes(temporaries.begin(), temporaries.end(), temporariesBefore.begin(), temporariesBefore.end()))
        << "a run removed another run's temporary file";
    if (temporaries.size() > temporariesBefore.size()) {
      ASSERT_FALSE(run.exited) << "a complete run left a temporary file";
      ASSERT_EQ(temporaries.size(), temporariesBefore.size() + 1);
      // A temporary file of the data file means the data file was kept.
      const bool ofData = std::any_of(temporaries.begin(), temporaries.end(), [&](const std::string& name) {
        return name.rfind(".obdata.dat.new-", 0) == 0 &&
               std::find(temporariesBefore.begin(), temporariesBefore.end(), name) == temporariesBefore.end();
      });
      if (ofData) {
        ASSERT_FALSE(dataNew);
      }
      ++(ofData ? leftDataTemporary : leftMapTemporary);
    }
    // A kill between creating the name file and deleting it as empty leaves
    // it behind, empty; the next run deletes it again.
    if (fileExists(dir.file(kNameFileName))) {
      ASSERT_FALSE(run.exited);
      ASSERT_EQ(readFileBytes(dir.file(kNameFileName)), "");
      ++leftEmptyNameFile;
    }
    for (const std::string& name : dir.entries()) {
      const bool expected = name == kDataFileName || name == kMapFileName || name == kNameFileName ||
                            std::find(temporaries.begin(), temporaries.end(), name) != temporaries.end();
      ASSERT_TRUE(expected) << "unexpected file " << name;
    }
  }

  // Whatever the kills left behind, the next run works beside it; plant a
  // stale temporary file if none of the kills left one.
  if (temporaryFiles(dir).empty()) writeFileBytes(dir.file(".obdata.dat.new-stale1"), "half a universe");
  const std::vector<std::string> leftovers = temporaryFiles(dir);
  const std::string before = readFileBytes(dataPath);
  const ProcessResult last = runQuorvexBinaryUntilTheMazeHolds(dir.path(), kKeys);
  ASSERT_EQ(last.exitStatus, 0) << last.output;
  EXPECT_EQ(universeProblem(before, readFileBytes(dataPath)), "");
  EXPECT_EQ(mapProblem(readFileBytes(dataPath), readFileBytes(mapPath)), "");
  EXPECT_EQ(temporaryFiles(dir), leftovers);
  EXPECT_FALSE(fileExists(dir.file(kNameFileName)));

  // A kill right after the start always finds the old file; of the runs
  // given longer than a usual run, some complete.
  EXPECT_GT(keptBeforeWriting, 0);
  EXPECT_GT(completed + newWithOldMap + newWithNewMap, 0);
  std::cout << "kill test: " << kRuns << " runs killed with SIGKILL, run time "
            << std::chrono::duration_cast<std::chrono::microseconds>(runTime).count() << " us\n"
            << "  old obdata.dat kept, killed before \"Writing new universe\": " << keptBeforeWriting << "\n"
            << "  old obdata.dat kept, killed after \"Writing new universe\" began: " << keptWhileWriting << "\n"
            << "  new obdata.dat, old UNIVERSE.MAP (killed between the two updates): " << newWithOldMap << "\n"
            << "  new obdata.dat and new UNIVERSE.MAP, killed before exit: " << newWithNewMap << "\n"
            << "  completed before the kill: " << completed << "\n"
            << "  temporary file left behind: " << leftDataTemporary << " of obdata.dat, " << leftMapTemporary
            << " of UNIVERSE.MAP; empty nebulae.txt left behind: " << leftEmptyNameFile << std::endl;
  RecordProperty("old_file_kept", keptBeforeWriting + keptWhileWriting);
  RecordProperty("new_file", newWithOldMap + newWithNewMap + completed);
  RecordProperty("temporary_left", leftDataTemporary + leftMapTemporary);
}

// SIGTERM can be caught: the run then ends with 143, removes what it had
// half-written, and says truthfully how far it got.
TEST(TerminatedRun, LeavesNoTemporaryFileAndSaysWhatWasWritten) {
  ScratchDirectory dir;
  const std::string dataPath = dir.file(kDataFileName);
  const std::string mapPath = dir.file(kMapFileName);
  writeFileBytes(dataPath, sampleUniverse());
  constexpr int kTerminatedRuns = 120;
  const std::vector<Clock::duration> delays = spreadKillDelays(dir, kTerminatedRuns);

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
    if (mapNew) {
      ASSERT_EQ(mapProblem(after, mapAfter), "");
    }
    ASSERT_EQ(dir.entries(), (std::vector<std::string>{kMapFileName, kDataFileName})) << run.output;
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
    if (!dataNew) {
      EXPECT_TRUE(message.find("nothing was written") != std::string::npos ||
                  message.find("obdata.dat is either as it was") != std::string::npos)
          << message;
    } else if (!mapNew) {
      EXPECT_TRUE(message.find("obdata.dat is either as it was") != std::string::npos ||
                  message.find("UNIVERSE.MAP is either as it was") != std::string::npos)
          << message;
    } else {
      EXPECT_EQ(message.find("nothing was written"), std::string::npos) << message;
    }
  }
  EXPECT_GT(terminated, 0);
  // Most runs are stopped within a phase, with its dots only gathered yet.
  EXPECT_GT(endedMidLine, 0);
  std::cout << "terminate test: " << kTerminatedRuns << " runs sent SIGTERM, " << terminated << " ended by it ("
            << endedMidLine << " in the middle of a progress line), no temporary file left" << std::endl;
}

}  // namespace
}  // namespace quorvex::testing
