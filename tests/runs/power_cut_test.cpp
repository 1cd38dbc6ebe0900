// Power cut at every change a run makes to the disk, in the in-memory file
// system that keeps what is durable beside what is visible: each disk state
// the cut may leave on a disk with a journal, one without, and a
// log-structured one (support/disk_states.h; all of them where they are
// few, a seeded sample otherwise) is given to the next run, which recovers
// before its first question. Afterwards every file must be as before the run
// or as a complete run leaves it, all of them alike, whole and
// byte-identical, with nothing left beside them; after a cut once the run
// has ended, as it left them. The next run is asked for none of the extra
// files the cut run wrote. The power is then cut once more, after the
// recovering run, and a third run must find the files as the second left them.

#include <gtest/gtest.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "app/run_sequence.h"
#include "commit/commit_record.h"
#include "support/disk_states.h"
#include "support/memory_file_system.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

constexpr const char* kKeys = "250\rY1\r";
// The states tried at one crash point where there are more: without a
// journal they are many more, each drawn of far more choices; the
// log-structured disk's differ from the journaling one's only after a sync.
#if defined(_WIN32)
// Under wine a run costs ten times as much: the Windows build, whose commit
// is the same code, draws fewer.
constexpr std::uint64_t kSampled = 150;
constexpr std::uint64_t kSampledUnordered = 40;
constexpr std::uint64_t kSampledLogged = 50;
constexpr std::uint64_t kSampledPerSync = 10;
#else
constexpr std::uint64_t kSampled = 1000;
constexpr std::uint64_t kSampledUnordered = 150;
constexpr std::uint64_t kSampledLogged = 300;
constexpr std::uint64_t kSampledPerSync = 20;  // with one sync left out
#endif
#if defined(__SANITIZE_ADDRESS__)
// Instrumented, a state costs twenty times as much, and the thousandth
// state of a crash point runs the same code as the hundredth: the sanitized
// build tries a tenth of the states above at each, and with a sync left out
// half as many (as many as the Windows build draws, which still catch every
// sync that matters). Every other build tries them all.
constexpr std::uint64_t kSampledShare = 10;
constexpr std::uint64_t kSampledPerSyncShare = 2;
#else
constexpr std::uint64_t kSampledShare = 1;
constexpr std::uint64_t kSampledPerSyncShare = 1;
#endif
// The power is cut again once the recovering run has ended in one state of
// each two, and at each change of one recovery in twenty of those that
// find a commit record.
constexpr int kCutAfterRecoveryEvery = 2;
constexpr int kCutDuringRecoveryEvery = 20;
#if defined(__GLIBC__)
// Every disk state copies every file: the memory freed is kept for the next
// one instead of going back to the system and being faulted in again.
const bool kKeepFreedMemory = mallopt(M_TRIM_THRESHOLD, 1 << 30) && mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
constexpr DiskKind kKinds[] = {DiskKind::kJournal, DiskKind::kKnownJournal, DiskKind::kNoJournal,
                               DiskKind::kLogStructured};
// The kinds where the commit makes every sync, which a sync left out is tried on.
constexpr DiskKind kUnknownKinds[] = {DiskKind::kJournal, DiskKind::kNoJournal, DiskKind::kLogStructured};

struct Setting {
  const char* name = "";
  bool oldOutputs = false;     // the map and the extra files there before
  bool emptyNameFile = false;  // an empty nebulae.txt, deleted by the commit
  bool linkedData = false;     // obdata.dat with a second hard link: written in place
  bool hardLinks = true;       // false: no second name may be made, the files swap names
  bool attributes = true;      // false: no extended attributes, the commit record is data
  bool extras = true;          // the SVG, report and export too; false: the record rides on obdata.dat
};

const Setting kSettings[] = {
    {"FreshOutputs", false, false, false},
    {"OldOutputs", true, false, false},
    {"EmptyNameFile", true, true, false},
    {"HardLinkedData", true, true, true},
    {"NoHardLinks", true, true, false, false},
    {"NoAttributes", true, true, false, true, false},
    {"HardLinkedDataNoAttributes", true, true, true, true, false},
    {"GameFilesAlone", true, false, false, true, true, false},
    {"GameFilesAloneFresh", false, false, false, true, true, false},
    // The record's attribute refused after the files were written: the
    // commit starts again with a record file.
    {"GameFilesAloneNoAttributes", true, false, false, true, false, false},
};

// As on a file system where no second link may be made, or that keeps no
// extended attributes.
class Filesystem : public MemoryFileSystem {
 public:
  Filesystem(const Setting& setting, DiskKind kind) : hardLinks_(setting.hardLinks) {
    refuseAttributes = !setting.attributes;
    keepsOrder = kind == DiskKind::kKnownJournal;
  }
  Filesystem(const DiskState& disk, const Setting& setting, DiskKind kind)
      : MemoryFileSystem(disk), hardLinks_(setting.hardLinks) {
    refuseAttributes = !setting.attributes;
    keepsOrder = kind == DiskKind::kKnownJournal;
  }
  int linkFile(FileHandle at, const std::string& from, const std::string& to) override {
    return hardLinks_ ? MemoryFileSystem::linkFile(at, from, to) : EPERM;
  }
  // The commit's rename of a temporary onto this name fails (a recovery's
  // renames are left alone).
  std::string failRenameOnto;
  int renameFile(FileHandle at, const std::string& from, const std::string& to) override {
    if (!failRenameOnto.empty() && to == failRenameOnto && from.rfind('.', 0) == 0) return EIO;
    return MemoryFileSystem::renameFile(at, from, to);
  }

 private:
  bool hardLinks_;
};

RunOptions optionsOf(const Setting& setting) {
  RunOptions options;
  options.seed = 4321;
  if (!setting.extras) return options;
  options.outputPaths[quorvex::kSvgOutput] = "picture.svg";
  options.outputPaths[quorvex::kReportOutput] = "run.json";
  options.outputPaths[quorvex::kExportOutput] = "universe.json";
  return options;
}

// A later run is asked for none of the extra files: what the cut run left
// of them must go all the same.
RunOptions recoveringOptions() {
  RunOptions options;
  options.seed = 4321;
  return options;
}

void prepare(MemoryFileSystem& fs, const Setting& setting) {
  fs.putFile(kDataFileName, sampleUniverse());
  if (setting.oldOutputs) fs.putFile(kMapFileName, "an old map\r\n");
  if (setting.oldOutputs && setting.extras) {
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
  int secondCuts = 0;              // during or after a recovery
  std::vector<std::string> syncs;  // of the run, as syncsOf shows them
  int renamesSynced = -1;          // the number of the directory sync after the last rename onto an output
};

// What is left out, to prove that the test sees it.
struct Faults {
  bool skipFileSyncs = false;
  bool skipDirectorySyncs = false;
  int skipRunSync = -1;        // the run's sync of this number
  int skipRecoverySync = -1;   // each recovering run's
  std::uint64_t sampled = 0;   // states at a crash point where there are more, when not the kind's own
  bool quiet = false;          // a failure is counted, not reported
  bool cutAgain = true;        // the power cut again during and after recoveries
  std::string failRenameOnto;  // the run's rename onto this output fails: the run undoes its commit
};

// The choices of the state numbered `t` of the `all` (at most the cap) a
// cut leaves, or of a sample beyond that: everything as last synced, then
// everything as written, then drawn by `random`.
DiskChoice choiceOf(const PowerCut& cut, const std::vector<std::size_t>& metadata, std::uint64_t t, bool sample,
                    std::mt19937_64& random) {
  constexpr std::uint64_t kChoices = 5;
  const std::size_t unsynced = cut.unsyncedFiles();
  DiskChoice choice{std::vector<std::size_t>(metadata.size()), std::vector<int>(unsynced),
                    std::vector<std::size_t>(unsynced)};
  if (sample) {
    for (std::size_t m = 0; m < metadata.size(); ++m) {
      choice.metadata[m] = t == 0   ? 0
                           : t == 1 ? metadata[m] - 1
                                    : std::uniform_int_distribution<std::size_t>(0, metadata[m] - 1)(random);
    }
    for (std::size_t f = 0; f < unsynced; ++f) {
      choice.data[f] = t < 2 ? static_cast<int>(t) : std::uniform_int_distribution<int>(0, 2)(random);
      choice.cutAt[f] = std::uniform_int_distribution<std::size_t>(0, 1 << 18)(random);
    }
    return choice;
  }
  std::uint64_t code = t;
  for (std::size_t m = 0; m < metadata.size(); ++m) {
    choice.metadata[m] = static_cast<std::size_t>(code % metadata[m]);
    code /= metadata[m];
  }
  // Old, new, or new up to one of three bytes: the first, the middle of
  // the second block, the last.
  for (std::size_t f = 0; f < unsynced; ++f) {
    const auto value = static_cast<int>(code % kChoices);
    code /= kChoices;
    choice.data[f] = std::min(value, 2);
    const std::size_t length = cut.nodes[cut.unsyncedIndex(f)].visible.size();
    choice.cutAt[f] = value == 2 ? 1 : value == 3 ? 4096 + 100 : length > 0 ? length - 1 : 0;
  }
  return choice;
}

// The number of disk states a cut leaves, capped at `cap`.
std::uint64_t stateCount(const PowerCut& cut, const std::vector<std::size_t>& metadata, std::uint64_t cap) {
  std::uint64_t count = 1;
  for (const std::size_t values : metadata) count = std::min(count * values, cap);
  for (std::size_t i = 0; i < cut.unsyncedFiles() && count < cap; ++i) count *= 5;
  return std::min(count, cap);
}

// How each file of `files` compares with those before and after the run.
std::string compared(const std::map<std::string, std::string>& files, const std::map<std::string, std::string>& before,
                     const std::map<std::string, std::string>& after) {
  std::string shown;
  for (const auto& [name, content] : files) {
    const auto old = before.find(name);
    const auto now = after.find(name);
    shown += "  " + name + ": " +
             (old != before.end() && old->second == content  ? "old"
              : now != after.end() && now->second == content ? "new"
                                                             : "neither") +
             "\n";
  }
  return shown;
}

// The number of the directory sync that follows the run's last rename onto
// one of its outputs' names; -1 when there is none.
int renamesSyncedIn(const PowerCut& cut) {
  const std::vector<std::string> outputs{kDataFileName, kMapFileName, "picture.svg", "run.json", "universe.json"};
  int syncs = 0;
  int found = -1;
  bool renamed = false;
  for (const PowerCut::EntryChange& change : cut.history) {
    if (change.kind == PowerCut::EntryChange::kMove || change.kind == PowerCut::EntryChange::kSwap) {
      if (std::find(outputs.begin(), outputs.end(), change.other) != outputs.end()) renamed = true;
    }
    if (change.kind == PowerCut::EntryChange::kFileSync) ++syncs;
    if (change.kind != PowerCut::EntryChange::kDirectorySync) continue;
    if (renamed) found = syncs;
    renamed = false;
    ++syncs;
  }
  return found;
}

// Cuts the power at every change of a run in `setting` on a disk of `kind`
// and recovers each disk state; counts what it tried and every state not
// all old or all new.
Figures cutEverywhere(const Setting& setting, DiskKind kind, const Faults& faults = {}, int stopAfterFailures = 1) {
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> after;
  std::vector<PowerCut> cuts;
  Figures figures;
  // A run that fails leaves the files as they were; "new" is what one that
  // succeeds writes.
  const bool fails = !faults.failRenameOnto.empty();
  if (fails) {
    Filesystem fs(setting, kind);
    prepare(fs, setting);
    MemoryConsole console(kKeys);
    EXPECT_EQ(runQuorvex(console, fs, optionsOf(setting)), 0) << console.output();
    after = fs.snapshot();
  }
  {
    Filesystem fs(setting, kind);
    prepare(fs, setting);
    before = fs.snapshot();
    fs.skipFileSyncs = faults.skipFileSyncs;
    fs.skipDirectorySyncs = faults.skipDirectorySyncs;
    fs.skipSyncNumber = faults.skipRunSync;
    fs.failRenameOnto = faults.failRenameOnto;
    fs.beforeChange = [&] { cuts.push_back(fs.powerCut()); };
    MemoryConsole console(kKeys);
    const int status = runQuorvex(console, fs, optionsOf(setting));
    EXPECT_EQ(status != 0, fails) << console.output();
    fs.beforeChange = nullptr;
    cuts.push_back(fs.powerCut());
    if (fails) {
      EXPECT_EQ(fs.snapshot(), before) << "the failed run left its files changed";
    } else {
      after = fs.snapshot();
    }
    figures.syncs = syncsOf(cuts.back());
    figures.renamesSynced = renamesSyncedIn(cuts.back());
  }
  EXPECT_NE(before, after);

  std::mt19937_64 random(20261225);
  int recoveries = 0;  // states with a commit record
  const auto failed = [&](const std::string& where, const std::map<std::string, std::string>& files,
                          const std::string& output) {
    ++figures.failures;
    if (stopAfterFailures != 1 || faults.quiet) return;
    ADD_FAILURE() << setting.name << " on " << diskKindName(kind) << ": crash point " << figures.crashPoints << where
                  << ", files\n"
                  << compared(files, before, after) << output;
  };
  for (const PowerCut& cut : cuts) {
    ++figures.crashPoints;
    // A cut after the run has said it is done must keep everything new.
    const bool runEnded = &cut == &cuts.back();
    const std::vector<std::size_t> metadata = metadataChoices(cut, kind);
    const std::uint64_t cap = faults.sampled != 0                ? faults.sampled
                              : kind == DiskKind::kNoJournal     ? kSampledUnordered / kSampledShare
                              : kind == DiskKind::kLogStructured ? kSampledLogged / kSampledShare
                                                                 : kSampled / kSampledShare;
    const std::uint64_t all = stateCount(cut, metadata, cap + 1);
    const bool sample = all > cap;
    const std::uint64_t tries = sample ? cap : all;
    for (std::uint64_t t = 0; t < tries; ++t) {
      ++figures.states;
      const DiskState state = diskState(cut, kind, choiceOf(cut, metadata, t, sample, random));
      Filesystem disk(state, setting, kind);
      disk.skipSyncNumber = faults.skipRecoverySync;
      // The power is cut again at every change of some recoveries, at the
      // end of some.
      std::vector<PowerCut> secondCuts;
      const auto data = state.names.find(kDataFileName);
      const bool recordThere =
          state.names.count(kCommitRecordName) != 0 || state.names.count(kRecordCarrierTemporary) != 0 ||
          (data != state.names.end() && state.nodes[data->second].attributes.count("user.quorvex.commit") != 0);
      if (faults.cutAgain && recordThere && ++recoveries % kCutDuringRecoveryEvery == 0) {
        disk.beforeChange = [&] { secondCuts.push_back(disk.powerCut()); };
      }
      // The next run: it recovers, then finds no answer to its first question.
      MemoryConsole console("");
      runQuorvex(console, disk, recoveringOptions());
      disk.beforeChange = nullptr;
      const auto recovered = disk.snapshot();
      if (recovered == before && (!runEnded || fails)) {
        ++figures.undone;
      } else if (recovered == after && !(runEnded && fails)) {
        ++figures.finished;
      } else {
        failed(", state " + std::to_string(t), recovered, console.output());
        if (figures.failures >= stopAfterFailures) return figures;
        continue;
      }
      // A cut during the recovering run or once it has ended, in one
      // state drawn of those it may leave: the next run must come to the
      // same files.
      // A recovering run that changed nothing leaves what the cut left.
      if (faults.cutAgain && (!secondCuts.empty() || figures.states % kCutAfterRecoveryEvery == 0)) {
        secondCuts.push_back(disk.powerCut());
      }
      if (!secondCuts.empty() && secondCuts.back().history.empty()) secondCuts.pop_back();
      for (const PowerCut& second : secondCuts) {
        ++figures.secondCuts;
        const std::vector<std::size_t> secondMetadata = metadataChoices(second, kind);
        const std::uint64_t secondAll = stateCount(second, secondMetadata, kSampled + 1);
        const std::uint64_t drawn = std::uniform_int_distribution<std::uint64_t>(0, secondAll - 1)(random);
        Filesystem third(diskState(second, kind, choiceOf(second, secondMetadata, drawn, secondAll > kSampled, random)),
                         setting, kind);
        MemoryConsole thirdConsole("");
        runQuorvex(thirdConsole, third, recoveringOptions());
        const bool ended = &second == &secondCuts.back();
        const auto files = third.snapshot();
        if (files != recovered) {
          failed(", state " + std::to_string(t) + ", cut again " +
                     (ended ? std::string("after the recovery")
                            : "during the recovery, at change " + std::to_string(&second - secondCuts.data() + 1)),
                 files, thirdConsole.output());
          if (figures.failures >= stopAfterFailures) return figures;
          break;
        }
      }
    }
  }
  return figures;
}

class PowerCutTest : public ::testing::TestWithParam<std::tuple<int, DiskKind>> {};

TEST_P(PowerCutTest, EveryDiskStateIsRecoveredAllOldOrAllNew) {
  const Setting& setting = kSettings[std::get<0>(GetParam())];
  const DiskKind kind = std::get<1>(GetParam());
  const Figures figures = cutEverywhere(setting, kind);
  EXPECT_EQ(figures.failures, 0);
  EXPECT_GT(figures.undone, 0);
  EXPECT_GT(figures.finished, 0);
  std::cout << "power cut, " << setting.name << " on " << diskKindName(kind) << ": " << figures.crashPoints
            << " crash points, " << figures.states << " disk states recovered (" << figures.undone << " undone, "
            << figures.finished << " finished; " << figures.secondCuts << " cut again during or after the recovery), "
            << figures.failures << " failures" << std::endl;
  RecordProperty("crash_points", figures.crashPoints);
  RecordProperty("states", static_cast<int>(figures.states));
}

// The journaling disk's cases keep the setting's name alone.
std::string settingName(const ::testing::TestParamInfo<std::tuple<int, DiskKind>>& param) {
  const DiskKind kind = std::get<1>(param.param);
  return std::string(kSettings[std::get<0>(param.param)].name) + (kind == DiskKind::kJournal ? "" : diskKindName(kind));
}

INSTANTIATE_TEST_SUITE_P(Settings, PowerCutTest,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kSettings))),
                                            ::testing::ValuesIn(kKinds)),
                         settingName);

// A rename that fails after the commit point (the data file's, the last):
// the run puts every file back, and a power cut anywhere on the way leaves
// them all old or all new. On the log-structured disk a rename of a file
// already synced goes to the disk with the next sync of any file, the
// record's "undo" stage's among them.
class FailedRenameTest : public ::testing::TestWithParam<std::tuple<int, DiskKind>> {};

TEST_P(FailedRenameTest, EveryDiskStateOfTheUndoingIsRecoveredAllOldOrAllNew) {
  const Setting& setting = kSettings[std::get<0>(GetParam())];
  const DiskKind kind = std::get<1>(GetParam());
  Faults faults;
  faults.failRenameOnto = kDataFileName;
  const Figures figures = cutEverywhere(setting, kind, faults);
  EXPECT_EQ(figures.failures, 0);
  EXPECT_GT(figures.undone, 0);
  EXPECT_GT(figures.finished, 0);
  std::cout << "power cut, " << setting.name << " on " << diskKindName(kind)
            << ", the data file's rename failing: " << figures.crashPoints << " crash points, " << figures.states
            << " disk states recovered (" << figures.undone << " undone, " << figures.finished << " finished), "
            << figures.failures << " failures" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Settings, FailedRenameTest,
                         ::testing::Combine(::testing::Values(1, 7), ::testing::ValuesIn(kKinds)), settingName);

// The test sees a missing sync: without file syncs, or without directory
// syncs, some power cut leaves a state that no recovery can make whole.
TEST(PowerCut, MissingSyncsAreCaught) {
  for (const bool files : {true, false}) {
    SCOPED_TRACE(files ? "no file syncs" : "no directory syncs");
    Faults faults;
    faults.skipFileSyncs = files;
    faults.skipDirectorySyncs = !files;
    faults.cutAgain = false;
    const Figures figures = cutEverywhere(kSettings[1], DiskKind::kJournal, faults, 50);
    EXPECT_GT(figures.failures, 0);
    std::cout << "power cut without " << (files ? "file" : "directory") << " syncs: " << figures.failures
              << " states mixed, torn or lost (the test stops at 50) in " << figures.states << std::endl;
  }
}

// Each sync of the run left out in turn, on each kind of disk. The disk
// without a journal keeps no order of its own: whatever another kind shows
// without a sync, it shows too; and the directory sync that puts the
// renames on the disk before the old copies and the record go is needed
// there, whatever else the journaling disks keep in order.
// With the extra files (a record file) and without (the record rides on
// obdata.dat).
class EachSyncTest : public ::testing::TestWithParam<int> {};

TEST_P(EachSyncTest, EachSyncLeftOutIsCaughtWhereItMatters) {
  const Setting& setting = kSettings[GetParam()];
  const Figures clean = cutEverywhere(setting, DiskKind::kJournal);
  const auto syncs = static_cast<int>(clean.syncs.size());
  ASSERT_GT(syncs, 0);
  // A sync left out shows only where every sync made shows nothing.
  for (const DiskKind kind : kUnknownKinds) {
    Faults none;
    none.sampled = kSampledPerSync / kSampledPerSyncShare;
    none.cutAgain = false;
    ASSERT_EQ(cutEverywhere(setting, kind, none).failures, 0) << diskKindName(kind);
  }
  ASSERT_GE(clean.renamesSynced, 0);
  for (int number = 0; number < syncs; ++number) {
    Faults faults;
    faults.skipRunSync = number;
    faults.sampled = kSampledPerSync / kSampledPerSyncShare;
    faults.cutAgain = false;
    faults.quiet = true;
    std::map<DiskKind, bool> caught;
    std::string shown;
    for (const DiskKind kind : kUnknownKinds) {
      caught[kind] = cutEverywhere(setting, kind, faults).failures > 0;
      if (caught[kind]) shown += std::string(" ") + diskKindName(kind);
    }
    std::cout << setting.name << ": power cut without sync " << number + 1 << " of " << syncs << " ("
              << clean.syncs[number] << "): caught on" << (shown.empty() ? " none" : shown) << std::endl;
    const bool unordered = caught[DiskKind::kNoJournal];
    EXPECT_TRUE(unordered || !(caught[DiskKind::kJournal] || caught[DiskKind::kLogStructured]))
        << "sync " << number + 1 << ": a journaling disk shows it left out, the disk without a journal does not";
    if (number == clean.renamesSynced) {
      EXPECT_TRUE(unordered) << "sync " << number + 1 << " (" << clean.syncs[number] << ") left out is not seen";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, EachSyncTest, ::testing::Values(1, 7),
                         [](const ::testing::TestParamInfo<int>& param) { return kSettings[param.param].name; });

}  // namespace
}  // namespace quorvex::testing
