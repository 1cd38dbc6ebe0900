// Power cut at every change a run makes to the disk, in the in-memory file
// system that keeps what is durable beside what is visible: each disk state
// the cut may leave (all of them where they are few, a seeded sample of 1000
// otherwise) is given to the next run, which recovers before its first
// question. Afterwards every file must be as before the run or as a complete
// run leaves it, all of them alike, whole and byte-identical, with nothing
// left beside them; after a cut once the run has ended, as it left them.

#include <gtest/gtest.h>

#include <cerrno>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/run_sequence.h"
#include "support/memory_file_system.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

constexpr const char* kKeys = "250\rY1\r";
constexpr std::uint64_t kSampled = 1000;

struct Setting {
  const char* name = "";
  bool oldOutputs = false;     // the map and the extra files there before
  bool emptyNameFile = false;  // an empty nebulae.txt, deleted by the commit
  bool linkedData = false;     // obdata.dat with a second hard link: written in place
  bool hardLinks = true;       // false: no second name may be made, the files swap names
  bool attributes = true;      // false: no extended attributes, the commit record is data
};

const Setting kSettings[] = {
    {"FreshOutputs", false, false, false},
    {"OldOutputs", true, false, false},
    {"EmptyNameFile", true, true, false},
    {"HardLinkedData", true, true, true},
    {"NoHardLinks", true, true, false, false},
    {"NoAttributes", true, true, false, true, false},
    {"HardLinkedDataNoAttributes", true, true, true, true, false},
};

// As on a file system where no second link may be made, or that keeps no
// extended attributes.
class Filesystem : public MemoryFileSystem {
 public:
  explicit Filesystem(const Setting& setting) : hardLinks_(setting.hardLinks) {
    refuseAttributes = !setting.attributes;
  }
  Filesystem(const DiskState& disk, const Setting& setting) : MemoryFileSystem(disk), hardLinks_(setting.hardLinks) {
    refuseAttributes = !setting.attributes;
  }
  int linkFile(int at, const std::string& from, const std::string& to) override {
    return hardLinks_ ? MemoryFileSystem::linkFile(at, from, to) : EPERM;
  }

 private:
  bool hardLinks_;
};

RunOptions optionsOf() {
  RunOptions options;
  options.seed = 4321;
  options.outputPaths[quorvex::kSvgOutput] = "picture.svg";
  options.outputPaths[quorvex::kReportOutput] = "run.json";
  options.outputPaths[quorvex::kExportOutput] = "universe.json";
  return options;
}

void prepare(MemoryFileSystem& fs, const Setting& setting) {
  fs.putFile(kDataFileName, sampleUniverse());
  if (setting.oldOutputs) {
    fs.putFile(kMapFileName, "an old map\r\n");
    fs.putFile("picture.svg", "<svg>old</svg>\n");
    fs.putFile("run.json", "{\"old\": true}\n");
    fs.putFile("universe.json", "{\"older\": true}\n");
  }
  if (setting.emptyNameFile) fs.putFile(kNameFileName, "");
  if (setting.linkedData) fs.putLink(kDataFileName, "backup.dat");
}

struct Figures {
  int crashPoints = 0;
  std::uint64_t states = 0;
  int failures = 0;
  int undone = 0;
  int finished = 0;
};

// Cuts the power at every change of a run in `setting` and recovers each
// disk state; counts what it tried and every state not all old or all new.
Figures cutEverywhere(const Setting& setting, bool skipFileSyncs = false, bool skipDirectorySyncs = false,
                      int stopAfterFailures = 1) {
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> after;
  std::vector<PowerCut> cuts;
  {
    Filesystem fs(setting);
    prepare(fs, setting);
    before = fs.snapshot();
    fs.skipFileSyncs = skipFileSyncs;
    fs.skipDirectorySyncs = skipDirectorySyncs;
    fs.beforeChange = [&] { cuts.push_back(fs.powerCut()); };
    MemoryConsole console(kKeys);
    EXPECT_EQ(runQuorvex(console, fs, optionsOf()), 0) << console.output();
    fs.beforeChange = nullptr;
    cuts.push_back(fs.powerCut());
    after = fs.snapshot();
  }
  EXPECT_NE(before, after);

  Figures figures;
  std::mt19937_64 random(20261225);
  for (const PowerCut& cut : cuts) {
    ++figures.crashPoints;
    // A cut after the run has said it is done must keep everything new.
    const bool runEnded = &cut == &cuts.back();
    const std::size_t unsynced = cut.unsyncedFiles();
    // Old, new, or new up to one of three bytes: the first, the middle of
    // the second block, the last.
    constexpr std::uint64_t kChoices = 5;
    const std::uint64_t all = cut.stateCount(kChoices, kSampled + 1);
    const bool sample = all > kSampled;
    const std::uint64_t tries = sample ? kSampled : all;
    for (std::uint64_t t = 0; t < tries; ++t) {
      std::size_t prefix = 0;
      std::vector<int> choices(unsynced);
      std::vector<std::size_t> cutAt(unsynced);
      if (sample) {
        prefix = std::uniform_int_distribution<std::size_t>(0, cut.changes.size())(random);
        for (std::size_t f = 0; f < unsynced; ++f) {
          choices[f] = std::uniform_int_distribution<int>(0, 2)(random);
          cutAt[f] = std::uniform_int_distribution<std::size_t>(0, 1 << 18)(random);
        }
      } else {
        std::uint64_t code = t;
        prefix = static_cast<std::size_t>(code % (cut.changes.size() + 1));
        code /= cut.changes.size() + 1;
        for (std::size_t f = 0; f < unsynced; ++f) {
          const auto choice = static_cast<int>(code % kChoices);
          code /= kChoices;
          choices[f] = std::min(choice, 2);
          const std::size_t length = cut.nodes[cut.unsyncedIndex(f)].visible.size();
          cutAt[f] = choice == 2 ? 1 : choice == 3 ? 4096 + 100 : length > 0 ? length - 1 : 0;
        }
      }
      ++figures.states;
      Filesystem disk(cut.state(prefix, choices, cutAt), setting);
      // The next run: it recovers, then finds no answer to its first question.
      MemoryConsole console("");
      runQuorvex(console, disk, optionsOf());
      const auto recovered = disk.snapshot();
      if (recovered == before && !runEnded) {
        ++figures.undone;
      } else if (recovered == after) {
        ++figures.finished;
      } else {
        ++figures.failures;
        if (figures.failures <= stopAfterFailures && stopAfterFailures == 1) {
          std::string shown;
          for (const auto& [name, content] : recovered) {
            const auto old = before.find(name);
            const auto now = after.find(name);
            shown += "  " + name + ": " +
                     (old != before.end() && old->second == content  ? "old"
                      : now != after.end() && now->second == content ? "new"
                                                                     : "neither") +
                     "\n";
          }
          ADD_FAILURE() << setting.name << ": crash point " << figures.crashPoints << ", prefix " << prefix << " of "
                        << cut.changes.size() << ", files\n"
                        << shown << console.output();
        }
      }
      if (figures.failures >= stopAfterFailures) return figures;
    }
  }
  return figures;
}

class PowerCutTest : public ::testing::TestWithParam<int> {};

TEST_P(PowerCutTest, EveryDiskStateIsRecoveredAllOldOrAllNew) {
  const Setting& setting = kSettings[GetParam()];
  const Figures figures = cutEverywhere(setting);
  EXPECT_EQ(figures.failures, 0);
  EXPECT_GT(figures.undone, 0);
  EXPECT_GT(figures.finished, 0);
  std::cout << "power cut, " << setting.name << ": " << figures.crashPoints << " crash points, " << figures.states
            << " disk states recovered (" << figures.undone << " undone, " << figures.finished << " finished), "
            << figures.failures << " failures" << std::endl;
  RecordProperty("crash_points", figures.crashPoints);
  RecordProperty("states", static_cast<int>(figures.states));
}

std::string settingName(const ::testing::TestParamInfo<int>& param) { return kSettings[param.param].name; }

INSTANTIATE_TEST_SUITE_P(Settings, PowerCutTest, ::testing::Range(0, static_cast<int>(std::size(kSettings))),
                         settingName);

// The test sees a missing sync: without file syncs, or without directory
// syncs, some power cut leaves a state that no recovery can make whole.
TEST(PowerCut, MissingSyncsAreCaught) {
  for (const bool files : {true, false}) {
    SCOPED_TRACE(files ? "no file syncs" : "no directory syncs");
    const Figures figures = cutEverywhere(kSettings[1], files, !files, 50);
    EXPECT_GT(figures.failures, 0);
    std::cout << "power cut without " << (files ? "file" : "directory") << " syncs: " << figures.failures
              << " states mixed, torn or lost (the test stops at 50) in " << figures.states << std::endl;
  }
}

}  // namespace
}  // namespace quorvex::testing
