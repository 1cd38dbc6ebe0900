// The commit record's decoder against records a hostile user could write:
// every one carries a correct checksum (anyone can compute it), so what
// keeps it from being followed is the rule on what a record may name.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "commit/commit_record.h"

namespace quorvex::testing {
namespace {

// Runs records through the decoder and checks both the verdict and the damage text, which is set
// for a whole record that breaks a rule and stays empty for one that is accepted or cut short. The
// first test changes a sound step, encodes it beside a second sound one with decodedWith() and
// compares the decoded fields with what went in. The second works on raw bytes, either cut or
// altered after encoding or written by hand and closed by sealed(), since the encoder cannot
// produce those shapes. The step built here is the sound starting point for both.
CommitStep replaceStep() {
  CommitStep step;
  step.kind = StepKind::kReplace;
  step.path = "obdata.dat";
  step.temporary = ".obdata.dat.new-AbC123";
  step.backup = ".obdata.dat.old-XyZ789";
  step.newInode = 11;
  step.oldDevice = 2049;
  step.oldInode = 12;
  step.directoryDevice = 2049;
  step.directoryInode = 10;
  return step;
}

// A delete puts nothing new in place, so it has neither a temporary nor a new inode, but it keeps
// the old file's identity and a backup name. The cases below break these conditions one at a time.
CommitStep deleteStep() {
  CommitStep step = replaceStep();
  step.kind = StepKind::kDelete;
  step.path = "NEBULAE.DAT";
  step.temporary.clear();
  step.backup = ".NEBULAE.DAT.old-q1w2e3";
  step.newInode = 0;
  return step;
}

#if defined(_WIN32)
// Decides the expected verdict of the colon case at compile time; the other cases expect the same
// on both platforms.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

struct Case {
  const char* what;
  // Gets the step by reference and may replace it whole, as the delete cases do with deleteStep().
  std::function<void(CommitStep&)> change;
  bool accepted;
};

// The first step of a record of two (a sound one follows it, as a hostile
// record would hide its step among real ones).
std::optional<CommitRecord> decodedWith(const CommitStep& step, std::string& damage) {
  CommitRecord record;
  record.steps = {step, replaceStep()};
  record.steps[1].path = "UNIVERSE.MAP";
  record.steps[1].temporary = ".UNIVERSE.MAP.new-000000";
  // The backup and the old inode go together: a backup with an old inode of 0 is itself refused,
  // and this second step must not be the cause of a refusal.
  record.steps[1].backup.clear();
  record.steps[1].oldInode = 0;
  damage.clear();
  return decodeCommitRecord(encodeCommitRecord(record), &damage);
}

// The cases that change just the path leave the side names at .obdata.dat, and out/u.svg is still
// accepted: side names are judged by their pattern, not by matching the target. The NUL case
// passes the length 12, ten letters of name plus the NUL and the x, because a plain literal would
// end at the NUL and test a sound path.
TEST(CommitRecordDecoder, HostileNamesAreRefusedAsDamage) {
  // Longer than the 200 bytes a side name keeps of it: the temporary below has 1 + 200 + 5 + 6 =
  // 212 bytes.
  const std::string longName(240, 'n');
  const std::vector<Case> cases = {
      {"a sound replacement", [](CommitStep&) {}, true},
      {"an extra output in a subdirectory", [](CommitStep& s) { s.path = "out/u.svg"; }, true},
      {"an extra output by its absolute directory", [](CommitStep& s) { s.path = "/srv/game/out/u.svg"; }, true},
      {"a new file, no old name",
       [](CommitStep& s) {
         s.backup.clear();
         s.oldInode = 0;
       },
       true},
      {"a long name, its side names cut to 200 bytes",
       [&](CommitStep& s) {
         s.path = longName;
         s.temporary = "." + longName.substr(0, 200) + ".new-a1b2c3";
         s.backup = "." + longName.substr(0, 200) + ".old-a1b2c3";
       },
       true},
      {"a file written in place", [](CommitStep& s) { s.kind = StepKind::kInPlace; }, true},
      {"a delete", [](CommitStep& s) { s = deleteStep(); }, true},
      // A colon names a stream of a file or a drive on Windows only.
      {"a name with a colon", [](CommitStep& s) { s.path = "out/u.svg:evil"; }, !kWindows},
      {"a target up and across", [](CommitStep& s) { s.path = "../victim/file"; }, false},
      {"a .. inside an absolute path", [](CommitStep& s) { s.path = "/srv/game/../../etc/shadow"; }, false},
      {"a . part", [](CommitStep& s) { s.path = "./obdata.dat"; }, false},
      {"an empty part", [](CommitStep& s) { s.path = "out//u.svg"; }, false},
      {"a directory, not a file", [](CommitStep& s) { s.path = "out/"; }, false},
      {"an empty path", [](CommitStep& s) { s.path.clear(); }, false},
      {"the root itself", [](CommitStep& s) { s.path = "/"; }, false},
      {"a NUL in the path", [](CommitStep& s) { s.path = std::string("obdata.dat\0x", 12); }, false},
      {"a temporary elsewhere", [](CommitStep& s) { s.temporary = "../victim/.file.new-AbC123"; }, false},
      {"an absolute temporary", [](CommitStep& s) { s.temporary = "/tmp/.obdata.dat.new-AbC123"; }, false},
      {"a temporary of another pattern", [](CommitStep& s) { s.temporary = "planted"; }, false},
      {"a temporary without its dot", [](CommitStep& s) { s.temporary = "obdata.dat.new-AbC123"; }, false},
      {"a temporary with a short suffix", [](CommitStep& s) { s.temporary = ".obdata.dat.new-AbC12"; }, false},
      {"a temporary with a suffix not of letters", [](CommitStep& s) { s.temporary = ".obdata.dat.new-AbC/.."; },
       false},
      {"a temporary with the old name's tag", [](CommitStep& s) { s.temporary = ".obdata.dat.old-AbC123"; }, false},
      {"a backup of the name .. ", [](CommitStep& s) { s.backup = ".."; }, false},
      {"an absolute backup", [](CommitStep& s) { s.backup = "/etc/passwd"; }, false},
      {"a backup with the temporary's tag", [](CommitStep& s) { s.backup = ".obdata.dat.new-XyZ789"; }, false},
      {"a new file without its identity", [](CommitStep& s) { s.newInode = 0; }, false},
      {"an old name for a file that was not there", [](CommitStep& s) { s.oldInode = 0; }, false},
      {"a file in place that was not there",
       [](CommitStep& s) {
         s.kind = StepKind::kInPlace;
         s.oldInode = 0;
         // Cleared so that the missing old file is the reason for the refusal, not a backup left
         // without one.
         s.backup.clear();
       },
       false},
      {"a delete outside the game's directory",
       [](CommitStep& s) {
         s = deleteStep();
         s.path = "../victim/file";
       },
       false},
      {"a delete by an absolute name",
       [](CommitStep& s) {
         s = deleteStep();
         // A replacement may name an absolute path, as the accepted cases show; a delete may not,
         // even without a .. part.
         s.path = "/etc/passwd";
       },
       false},
      {"a delete with a temporary",
       [](CommitStep& s) {
         s = deleteStep();
         // Well formed on purpose: its mere presence in a delete is what must be refused.
         s.temporary = ".NEBULAE.DAT.new-q1w2e3";
       },
       false},
      {"a delete with no old name",
       [](CommitStep& s) {
         s = deleteStep();
         s.backup.clear();
       },
       false},
      {"a delete whose old name is another file",
       [](CommitStep& s) {
         s = deleteStep();
         s.backup = "/root/.ssh/authorized_keys";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommitStep step = replaceStep();
    c.change(step);
    std::string damage;
    const std::optional<CommitRecord> decoded = decodedWith(step, damage);
    EXPECT_EQ(decoded.has_value(), c.accepted) << damage;
    // A refusal must give its reason, and an accepted record must leave none behind.
    EXPECT_EQ(damage.empty(), c.accepted);
    if (decoded && c.accepted) {
      ASSERT_EQ(decoded->steps.size(), 2u);
      const CommitStep& got = decoded->steps[0];
      EXPECT_EQ(got.kind, step.kind);
      EXPECT_EQ(got.path, step.path);
      EXPECT_EQ(got.temporary, step.temporary);
      EXPECT_EQ(got.backup, step.backup);
      EXPECT_EQ(got.newInode, step.newInode);
      EXPECT_EQ(got.oldDevice, step.oldDevice);
      EXPECT_EQ(got.oldInode, step.oldInode);
      EXPECT_EQ(got.directoryDevice, step.directoryDevice);
      EXPECT_EQ(got.directoryInode, step.directoryInode);
    }
  }
}

// The checksum as anyone may compute it (64-bit FNV-1a), for records the
// encoder would never make.
std::string sealed(const std::string& body) {
  std::uint64_t state = 0xcbf29ce484222325ULL;
  // The XOR comes before the multiplication, which wraps at 64 bits. The cast matters where char
  // is signed: a byte above 127 would otherwise be sign-extended and flip the upper bits of the
  // state.
  for (const char c : body) state = (state ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  // The line needs 22 bytes: "end " (4), 16 digits, the newline and the terminator.
  char sum[32];
  std::snprintf(sum, sizeof sum, "end %016llx\n", static_cast<unsigned long long>(state));
  return body + sum;
}

// The checksum decides first. The sealed bodies pass it and so must be reported as damage, for
// instance a field that announces 900 bytes and has one; where it is missing or wrong, the record
// counts as unfinished and damage stays empty.
TEST(CommitRecordDecoder, WholeRecordsOfNoKnownShapeAreDamageAndCutOnesAreNot) {
  const struct {
    const char* what;
    std::string bytes;
    bool damaged;  // else cut short
  } cases[] = {
      {"the earlier version's record, steps unconfined",
       sealed("quorvex commit record 1\nfinish\nR 5 6\n14:../victim/file\n22:.obdata.dat.new-AbC123\n0:\n"), true},
      {"neither finish nor undo", sealed("quorvex commit record 2\nredo\n"), true},
      {"a step of an unknown kind", sealed("quorvex commit record 2\nfinish\nZ 1 2 3 4 5\n1:a\n0:\n0:\n"), true},
      {"a step with a number missing", sealed("quorvex commit record 2\nfinish\nR 1 2 3 4\n1:a\n0:\n0:\n"), true},
      {"a field longer than the record", sealed("quorvex commit record 2\nfinish\nR 1 2 3 4 5\n900:a\n0:\n0:\n"), true},
      {"a record cut short", encodeCommitRecord({RecordStage::kFinish, {replaceStep()}}).substr(0, 60), false},
      {"a record one byte short",
       [] {
         std::string bytes = encodeCommitRecord({RecordStage::kFinish, {replaceStep()}});
         // Takes off just the final newline; the checksum digits are still complete, yet the
         // record must count as cut.
         bytes.pop_back();
         return bytes;
       }(),
       false},
      {"a record whose checksum does not match",
       [] {
         std::string bytes = encodeCommitRecord({RecordStage::kFinish, {replaceStep()}});
         // Past the first line (24 bytes) and "finish" with its newline (7), byte 40 lies among
         // the step's numbers. The stored checksum stays as it was and no longer matches.
         bytes[40] ^= 1;
         return bytes;
       }(),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damage;
    EXPECT_FALSE(decodeCommitRecord(c.bytes, &damage).has_value());
    EXPECT_EQ(!damage.empty(), c.damaged) << damage;
  }
}

}  // namespace
}  // namespace quorvex::testing
