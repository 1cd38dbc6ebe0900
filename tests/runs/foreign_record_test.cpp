// A game directory shared with another user (mode 0777 here, as a
// group-writable one is for a group): whatever that user puts under the
// commit record's names, and whatever this user's own record names outside
// what a commit writes, a run, a dry run and a check refuse it before the
// dialogue, naming the file, and nothing anywhere changes, the decoy
// directories beside the game's included. Needs root, to plant files as
// the other user (nobody).

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commit/commit_record.h"
#include "gamefile/game_file_names.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

constexpr uid_t kOther = 65534;  // nobody
constexpr const char* kKeys = "250\rY1\r";

// Runs `make` in a forked child as the user and group `id`, without
// supplementary groups; true when it returned true.
bool asUser(uid_t id, const std::function<bool()>& make) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const bool switched = ::setgroups(0, nullptr) == 0 && ::setresgid(id, id, id) == 0 && ::setresuid(id, id, id) == 0;
    ::_exit(switched && make() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every entry under `root`: type, mode, owner and content (a link's target).
std::map<std::string, std::string> treeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string facts = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
                        std::to_string(st.st_nlink) + " " + std::to_string(st.st_ino) + " ";
    if (S_ISREG(st.st_mode)) facts += readFileBytes(entry.path());
    if (S_ISLNK(st.st_mode)) facts += std::filesystem::read_symlink(entry.path()).string();
    tree[entry.path().string()] = facts;
  }
  return tree;
}

struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

Identity identityOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {st.st_dev, st.st_ino};
}

// The layout: base/game (shared) with the universe, base/victim (root's
// only, 0700) and base/system (root's, others may read) as decoys, and
// base/other (root's) for files the test keeps outside the game.
class SharedGame {
 public:
  SharedGame() {
    ::chmod(base_.path().c_str(), 0755);
    for (const char* name : {"game", "victim", "system", "other", "elsewhere"}) {
      ::mkdir(base_.file(name).c_str(), 0755);
    }
    ::chmod(game().c_str(), 0777);
    ::chmod(base_.file("victim").c_str(), 0700);
    writeFileBytes(game() + "/" + kDataFileName, sampleUniverse());
    writeFileBytes(game() + "/" + kMapFileName, "old map\r\n");
    writeFileBytes(base_.file("victim/file"), "root's own file\n");
    writeFileBytes(base_.file("victim/other"), "another of root's files\n");
    ::chmod(base_.file("victim/file").c_str(), 0600);
    ::chmod(base_.file("victim/other").c_str(), 0600);
    writeFileBytes(base_.file("system/existing"), "a system file\n");
    writeFileBytes(base_.file("elsewhere/") + kDataFileName, sampleUniverse(1, 2, 3, 4));
  }

  std::string game() const { return base_.file("game"); }
  std::string file(const std::string& name) const { return base_.file(name); }
  std::string inGame(const std::string& name) const { return game() + "/" + name; }

  // A temporary the other user wrote beside obdata.dat, with a universe of theirs.
  Identity plantTemporary(const std::string& name) const {
    const std::string path = inGame(name);
    EXPECT_TRUE(asUser(kOther, [&] {
      writeFileBytes(path, sampleUniverse(11, 22, 33, 44));
      return true;
    }));
    return identityOf(path);
  }

  // A record a commit of this game could have written: obdata.dat replaced
  // by the temporary `name`.
  CommitRecord soundRecord(const std::string& temporary, const Identity& made) const {
    const Identity directory = identityOf(game());
    const Identity old = identityOf(inGame(kDataFileName));
    CommitStep step;
    step.kind = StepKind::kReplace;
    step.path = kDataFileName;
    step.temporary = temporary;
    step.newInode = made.inode;
    step.oldDevice = old.device;
    step.oldInode = old.inode;
    step.directoryDevice = directory.device;
    step.directoryInode = directory.inode;
    return {RecordStage::kFinish, {step}};
  }

  const std::string& base() const { return base_.path(); }

 private:
  ScratchDirectory base_;
};

// Writes `bytes` as the file `path`, as the user `id`, with `mode`.
void plantFile(uid_t id, const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  ASSERT_TRUE(asUser(id, [&] {
    writeFileBytes(path, bytes);
    return ::chmod(path.c_str(), mode) == 0;
  })) << path;
}

// The records of the attacks on the version that trusted the checksum:
// names that reach out of the game's directory. `home` is the decoys' parent.
std::vector<std::pair<std::string, CommitRecord>> reachingRecords(const std::string& home, const Identity& game,
                                                                  const Identity& data) {
  const auto step = [&](StepKind kind, std::string path, std::string temporary, std::string backup) {
    CommitStep s;
    s.kind = kind;
    s.path = std::move(path);
    s.temporary = std::move(temporary);
    s.backup = std::move(backup);
    s.newInode = 1;
    s.oldDevice = data.device;
    s.oldInode = data.inode;
    s.directoryDevice = game.device;
    s.directoryInode = game.inode;
    return s;
  };
  return {
      {"a finish over a root-only file",
       {RecordStage::kFinish, {step(StepKind::kReplace, "../victim/file", "../game/evil", "")}}},
      {"a new file in a system directory",
       {RecordStage::kFinish, {step(StepKind::kReplace, "../system/created", "../game/evil", "")}}},
      {"an undo that removes any file",
       {RecordStage::kUndo, {step(StepKind::kReplace, kDataFileName, ".obdata.dat.new-AAAAAA", "../victim/other")}}},
      {"a delete whose old name is a root-only file",
       {RecordStage::kFinish,
        {step(StepKind::kDelete, "NEBULAE.DAT", "", "../victim/file"),
         step(StepKind::kReplace, kDataFileName, ".obdata.dat.new-AAAAAA", "/proc/self/root")}}},
      {"an absolute target",
       {RecordStage::kFinish, {step(StepKind::kReplace, home + "/victim/file", "../game/evil", "")}}},
  };
}

struct Outcome {
  int status = -1;
  std::string output;
};

// A run, a dry run and a check, each on its own copy of the planted game.
struct Mode {
  const char* name;
  std::vector<std::string> arguments;
  const char* keys;
};
const Mode kModes[] = {
    {"run", {"--seed=7"}, kKeys}, {"dry run", {"-n", "--seed=7"}, kKeys}, {"check", {"--check"}, ""}};

// Plants with `plant` in a fresh game for each mode and expects every mode
// refused with `refusal` (about the file `name`) and nothing changed.
void expectRefusedEverywhere(const std::string& what, const std::function<void(SharedGame&)>& plant,
                             const std::string& name, const std::string& refusal) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(what + ", " + mode.name);
    SharedGame game;
    plant(game);
    if (::testing::Test::HasFatalFailure()) return;
    const auto before = treeOf(game.base());
    const ProcessResult result = runQuorvexBinary(game.game(), mode.keys, mode.arguments);
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_NE(result.output.find("the file " + game.inGame(name) + " " + refusal), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("nothing was changed: look at it, and remove it by hand"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("Enter desired"), std::string::npos) << "refused after the dialogue began";
    EXPECT_EQ(result.output.find("An earlier run was stopped"), std::string::npos) << result.output;
    EXPECT_TRUE(treeOf(game.base()) == before) << "a file changed:\n" << result.output;
  }
}

class ForeignRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to plant files as another user (nobody)";
  }
};

TEST_F(ForeignRecord, ReachingRecordsOfAnotherUserOrOfOneselfAreRefused) {
  SharedGame probe;
  const auto records = reachingRecords(probe.base(), identityOf(probe.game()), identityOf(probe.inGame(kDataFileName)));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto plant = [&](SharedGame& game, uid_t owner) {
      // The same record, written for this game's own identities.
      const auto mine =
          reachingRecords(game.base(), identityOf(game.game()), identityOf(game.inGame(kDataFileName)))[i];
      game.plantTemporary("evil");
      plantFile(owner, game.inGame(kCommitRecordName), encodeCommitRecord(mine.second));
    };
    expectRefusedEverywhere(
        records[i].first + ", by the other user", [&](SharedGame& game) { plant(game, kOther); }, kCommitRecordName,
        "belongs to nobody (65534), not to root (0), who runs this");
    expectRefusedEverywhere(
        records[i].first + ", by root", [&](SharedGame& game) { plant(game, 0); }, kCommitRecordName,
        "is a damaged commit record: ");
  }
}

TEST_F(ForeignRecord, TheEarlierVersionsForgeryIsRefused) {
  // As written against the version whose record trusted its checksum.
  const auto forged = [](SharedGame& game) {
    std::string body = "quorvex commit record 1\nfinish\nR 1 0\n14:../victim/file\n12:../game/evil\n0:\n";
    std::uint64_t state = 0xcbf29ce484222325ULL;
    for (const char c : body) state = (state ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    char sum[32];
    std::snprintf(sum, sizeof sum, "end %016llx\n", static_cast<unsigned long long>(state));
    game.plantTemporary("evil");
    return body + sum;
  };
  expectRefusedEverywhere(
      "by the other user", [&](SharedGame& game) { plantFile(kOther, game.inGame(kCommitRecordName), forged(game)); },
      kCommitRecordName, "belongs to nobody (65534)");
  expectRefusedEverywhere(
      "by root", [&](SharedGame& game) { plantFile(0, game.inGame(kCommitRecordName), forged(game)); },
      kCommitRecordName, "is a damaged commit record: it is not a record of this version of Quorvex");
}

// Records that name nothing outside the game: only who wrote them, and how
// they are kept, tells them from a real one.
TEST_F(ForeignRecord, SoundLookingRecordsNotProvablyOwnAreRefused) {
  constexpr const char* kTemporary = ".obdata.dat.new-Evil01";
  const auto sound = [&](SharedGame& game) {
    return encodeCommitRecord(game.soundRecord(kTemporary, game.plantTemporary(kTemporary)));
  };
  expectRefusedEverywhere(
      "the other user's, with a correct checksum",
      [&](SharedGame& game) { plantFile(kOther, game.inGame(kCommitRecordName), sound(game)); }, kCommitRecordName,
      "belongs to nobody (65534), not to root (0), who runs this");
  expectRefusedEverywhere(
      "root's, writable by everyone",
      [&](SharedGame& game) { plantFile(0, game.inGame(kCommitRecordName), sound(game), 0666); }, kCommitRecordName,
      "may be written by users other than its owner (mode 0666)");
  expectRefusedEverywhere(
      "root's, writable by the group",
      [&](SharedGame& game) { plantFile(0, game.inGame(kCommitRecordName), sound(game), 0620); }, kCommitRecordName,
      "may be written by users other than its owner (mode 0620)");
  expectRefusedEverywhere(
      "a hard link to a record of root's",
      [&](SharedGame& game) {
        plantFile(0, game.file("other/record"), sound(game), 0600);
        ASSERT_EQ(::link(game.file("other/record").c_str(), game.inGame(kCommitRecordName).c_str()), 0);
      },
      kCommitRecordName, "has 2 names (hard links), a record has one");
  expectRefusedEverywhere(
      "root's, for a different universe",
      [&](SharedGame& game) {
        const Identity directory = identityOf(game.file("elsewhere"));
        const Identity old = identityOf(game.file("elsewhere/") + kDataFileName);
        CommitRecord record = game.soundRecord(kTemporary, game.plantTemporary(kTemporary));
        record.steps[0].directoryDevice = directory.device;
        record.steps[0].directoryInode = directory.inode;
        record.steps[0].oldDevice = old.device;
        record.steps[0].oldInode = old.inode;
        plantFile(0, game.inGame(kCommitRecordName), encodeCommitRecord(record), 0600);
      },
      kCommitRecordName, "is a damaged commit record: a file of its commit is not in the directory");
  expectRefusedEverywhere(
      "root's, naming a root-only file by its absolute path",
      [&](SharedGame& game) {
        CommitRecord record = game.soundRecord(".file.new-Evil01", game.plantTemporary(kTemporary));
        record.steps[0].path = game.file("victim/file");
        plantFile(0, game.inGame(kCommitRecordName), encodeCommitRecord(record), 0600);
      },
      kCommitRecordName, "is a damaged commit record: a file of its commit is not in the directory");
  expectRefusedEverywhere(
      "root's, whose temporary is another file",
      [&](SharedGame& game) {
        CommitRecord record = game.soundRecord(kTemporary, game.plantTemporary(kTemporary));
        record.steps[0].newInode += 1;
        plantFile(0, game.inGame(kCommitRecordName), encodeCommitRecord(record), 0600);
      },
      kCommitRecordName, "is a damaged commit record: a temporary or old file of its commit is not the file");
}

// What the other user may make under the record's names that no run of
// this program makes: never taken for an unfinished commit.
TEST_F(ForeignRecord, OtherFilesUnderTheRecordsNamesAreRefused) {
  expectRefusedEverywhere(
      "a directory",
      [](SharedGame& game) {
        ASSERT_TRUE(asUser(kOther, [&] { return ::mkdir(game.inGame(kCommitRecordName).c_str(), 0755) == 0; }));
      },
      kCommitRecordName, "is a directory, not a record Quorvex writes");
  expectRefusedEverywhere(
      "root's own directory",
      [](SharedGame& game) { ASSERT_EQ(::mkdir(game.inGame(kCommitRecordName).c_str(), 0700), 0); }, kCommitRecordName,
      "is a directory, not a record Quorvex writes");
  expectRefusedEverywhere(
      "a symbolic link to a record of root's",
      [](SharedGame& game) {
        plantFile(0, game.file("other/record"), "quorvex commit record 2\n", 0600);
        ASSERT_TRUE(asUser(kOther, [&] {
          return ::symlink(game.file("other/record").c_str(), game.inGame(kCommitRecordName).c_str()) == 0;
        }));
      },
      kCommitRecordName, "is a symbolic link, not a record Quorvex writes");
  expectRefusedEverywhere(
      "a FIFO",
      [](SharedGame& game) {
        ASSERT_TRUE(asUser(kOther, [&] { return ::mkfifo(game.inGame(kCommitRecordName).c_str(), 0644) == 0; }));
      },
      kCommitRecordName, "is a FIFO, not a record Quorvex writes");
  expectRefusedEverywhere(
      "an empty record of the other user's",
      [](SharedGame& game) { plantFile(kOther, game.inGame(kCommitRecordName), ""); }, kCommitRecordName,
      "belongs to nobody (65534)");
  expectRefusedEverywhere(
      "a replacement record of the other user's",
      [](SharedGame& game) { plantFile(kOther, game.inGame(kCommitRecordNextName), "x"); }, kCommitRecordNextName,
      "belongs to nobody (65534)");
}

// Names of the commit's pattern that the other user made beside the game's
// files are not leftovers of this user's runs: a run completes and leaves
// them as they were, and removes only its own.
TEST_F(ForeignRecord, AnotherUsersNamesOfTheTemporariesPatternAreLeftAlone) {
  SharedGame game;
  const std::vector<std::string> theirs = {".obdata.dat.new-Other1", ".UNIVERSE.MAP.old-Other2"};
  for (const std::string& name : theirs) plantFile(kOther, game.inGame(name), "the other user's " + name);
  const std::string mine = ".obdata.dat.new-Mine01";
  plantFile(0, game.inGame(mine), "root's leftover", 0600);
  const ProcessResult result = runQuorvexBinary(game.game(), kKeys, {"--seed=7"});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  for (const std::string& name : theirs) {
    EXPECT_EQ(readFileBytes(game.inGame(name)), "the other user's " + name) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(game.inGame(mine))) << "root's own leftover was kept";
}

// The attribute user.quorvex.commit of `path`, empty when it has none.
std::string recordAttributeOf(const std::string& path) {
  char value[4096];
  const ssize_t length = ::lgetxattr(path.c_str(), "user.quorvex.commit", value, sizeof value);
  return length < 0 ? std::string() : std::string(value, static_cast<std::size_t>(length));
}

// A record carried on the data file or on its temporary is this user's only
// when the file is provably this user's own: a sound-looking one that
// another user could have written is no record at all. The run goes on as
// if there were none, acts on nothing it names, leaves the other user's
// file as it was, and its new obdata.dat carries no such attribute.
TEST_F(ForeignRecord, RecordsCarriedByFilesNotProvablyOwnAreLeftAlone) {
  struct Case {
    const char* what;
    uid_t owner;       // of the carrier
    mode_t mode;       // of obdata.dat
    bool onTemporary;  // the record on .obdata.dat.new-commit, else on obdata.dat
  };
  const Case cases[] = {
      {"the other user's temporary", kOther, 0644, true},
      {"root's obdata.dat, writable by everyone", 0, 0666, false},
      {"root's obdata.dat, writable by the group", 0, 0664, false},
      {"the other user's obdata.dat", kOther, 0644, false},
  };
  constexpr const char* kTheirMap = ".UNIVERSE.MAP.new-Evil01";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SharedGame game;
    const std::string data = game.inGame(kDataFileName);
    const std::string carrier = c.onTemporary ? game.inGame(kRecordCarrierTemporary) : data;
    // The other user's map, which a record it forged would put in place.
    plantFile(kOther, game.inGame(kTheirMap), "the other user's map\r\n");
    if (c.onTemporary) plantFile(kOther, carrier, sampleUniverse(11, 22, 33, 44));
    ASSERT_EQ(::chown(data.c_str(), c.onTemporary ? 0 : c.owner, c.onTemporary ? 0 : c.owner), 0);
    ASSERT_EQ(::chmod(data.c_str(), c.mode), 0);
    CommitRecord record = game.soundRecord(kRecordCarrierTemporary, identityOf(carrier));
    CommitStep map = record.steps[0];
    map.path = kMapFileName;
    map.temporary = kTheirMap;
    map.newInode = identityOf(game.inGame(kTheirMap)).inode;
    map.oldInode = identityOf(game.inGame(kMapFileName)).inode;
    record.steps.insert(record.steps.begin(), map);
    const std::string bytes = encodeCommitRecord(record);
    const auto setRecord = [&] {
      return ::lsetxattr(carrier.c_str(), "user.quorvex.commit", bytes.data(), bytes.size(), 0) == 0;
    };
    ASSERT_TRUE(c.owner == 0 ? setRecord() : asUser(c.owner, setRecord)) << std::strerror(errno);
    const ProcessResult result = runQuorvexBinary(game.game(), kKeys, {"--seed=7"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(result.output.find("An earlier run was stopped"), std::string::npos) << result.output;
    EXPECT_NE(readFileBytes(game.inGame(kMapFileName)), "the other user's map\r\n");
    ASSERT_TRUE(std::filesystem::exists(game.inGame(kTheirMap))) << "the other user's map was acted on";
    EXPECT_EQ(readFileBytes(game.inGame(kTheirMap)), "the other user's map\r\n");
    EXPECT_EQ(recordAttributeOf(data), "") << "the new obdata.dat carries the forged record";
    if (c.onTemporary) {
      EXPECT_EQ(readFileBytes(carrier), sampleUniverse(11, 22, 33, 44));
      EXPECT_EQ(recordAttributeOf(carrier), bytes);
    }
  }
}

}  // namespace
}  // namespace quorvex::testing
