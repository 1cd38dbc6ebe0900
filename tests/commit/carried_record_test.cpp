// The short form of a carried record: the usual commit of the game's files
// fits the room an inode keeps for attributes and comes back whole; every
// other record keeps the full form; a damaged line is not followed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "commit/carried_record.h"
#include "commit/commit_record.h"

namespace quorvex::testing {
namespace {

// Encodes commit records, decodes the bytes again and checks which of two forms was chosen. The
// cases change a fresh copy of usual() before it is encoded, while lines the encoder would not
// make are written by hand and closed by sealedLine(). The device and inode below tie both ends
// together: step() puts them into the record and directory() hands them to the decoder, because
// the short line carries neither.
constexpr DeviceId kDevice = 2049;
constexpr FileId kDirectory = 0x9a1b2c;

FileStatus directory() {
  FileStatus status;
  status.device = kDevice;
  status.inode = kDirectory;
  return status;
}

// An old inode of 0 stands for a target that did not exist, so the backup name and the old device
// go empty with it. The backup ends in Xy12Zw; a temporary with another suffix, unless it is the
// carrier's fixed name, pushes the record out of the short form.
CommitStep step(const char* name, const char* temporary, FileId newInode, FileId oldInode) {
  CommitStep step;
  step.kind = StepKind::kReplace;
  step.path = name;
  step.temporary = temporary;
  step.backup = oldInode == 0 ? "" : std::string(".") + name + ".old-Xy12Zw";
  step.newInode = newInode;
  step.oldDevice = oldInode == 0 ? 0 : kDevice;
  step.oldInode = oldInode;
  step.directoryDevice = kDevice;
  step.directoryInode = kDirectory;
  return step;
}

// A run's record over an existing map and data file, inode numbers of seven
// hexadecimal digits (file systems of up to 268 million inodes).
CommitRecord usual() {
  CommitRecord record;
  record.stage = RecordStage::kFinish;
  // The short line gives inode numbers but no file names, so the order matters: the map first, the
  // data file last.
  record.steps = {step("UNIVERSE.MAP", ".UNIVERSE.MAP.new-Xy12Zw", 0xfa0c018, 0xfa0c023),
                  step("obdata.dat", kRecordCarrierTemporary, 0xfa0c045, 0xfa0c041)};
  return record;
}

// The ASSERT on the sizes guards the indexing below; it leaves this helper, not the test that
// called it.
void expectSame(const CommitRecord& got, const CommitRecord& want) {
  EXPECT_EQ(got.stage, want.stage);
  ASSERT_EQ(got.steps.size(), want.steps.size());
  for (std::size_t i = 0; i < want.steps.size(); ++i) {
    SCOPED_TRACE(want.steps[i].path);
    const CommitStep& a = got.steps[i];
    const CommitStep& b = want.steps[i];
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.temporary, b.temporary);
    EXPECT_EQ(a.backup, b.backup);
    EXPECT_EQ(a.newInode, b.newInode);
    EXPECT_EQ(a.oldDevice, b.oldDevice);
    EXPECT_EQ(a.oldInode, b.oldInode);
    EXPECT_EQ(a.directoryDevice, b.directoryDevice);
    EXPECT_EQ(a.directoryInode, b.directoryInode);
  }
}

struct Case {
  const char* what;
  std::function<void(CommitRecord&)> change;
};

TEST(CarriedRecord, TheUsualCommitsTakeTheShortFormAndComeBackWhole) {
  const Case cases[] = {
      {"map and data file replaced", [](CommitRecord&) {}},
      {"the map new", [](CommitRecord& r) { r.steps[0] = step("UNIVERSE.MAP", ".UNIVERSE.MAP.new-Xy12Zw", 7, 0); }},
      {"the data file alone", [](CommitRecord& r) { r.steps.erase(r.steps.begin()); }},
      {"an old map that took no second name",
       [](CommitRecord& r) {
         r.steps[0].kind = StepKind::kExchange;
         // The step's kind has to tell the decoder that there is no backup; a name rebuilt from
         // the suffix would fail the comparison.
         r.steps[0].backup.clear();
       }},
      {"the undo stage", [](CommitRecord& r) { r.stage = RecordStage::kUndo; }},
      {"inode numbers of 64 bits", [](CommitRecord& r) { r.steps[1].newInode = ~FileId{0}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommitRecord record = usual();
    c.change(record);
    // For the usual record the line is "q1f " (4), two steps like "Rfa0c018.fa0c023 " (17 each),
    // "Xy12Zw " (7) and eight check digits: 4 + 34 + 7 + 8 = 53 bytes.
    const std::string bytes = encodeCarriedRecord(record);
    // The prefix shows that the short form was taken; a record in the full form could also come
    // back whole and would go unnoticed.
    EXPECT_EQ(bytes.compare(0, 2, "q1"), 0) << bytes;
    std::string damage;
    const std::optional<CommitRecord> decoded = decodeCarriedRecord(bytes, directory(), &damage);
    ASSERT_TRUE(decoded.has_value()) << bytes << ": " << damage;
    expectSame(*decoded, record);
  }
  // What it is for: ext4's room beside the attribute's name.
  EXPECT_LE(encodeCarriedRecord(usual()).size(), 56u) << encodeCarriedRecord(usual());
}

TEST(CarriedRecord, ARecordTheShortFormCannotHoldKeepsTheFullOne) {
  const Case cases[] = {
      {"side names of two suffixes", [](CommitRecord& r) { r.steps[0].temporary = ".UNIVERSE.MAP.new-Ab34Cd"; }},
      {"a file other than the map",
       [](CommitRecord& r) {
         r.steps[0].path = "nebulae.txt";
         r.steps[0].temporary = ".nebulae.txt.new-Xy12Zw";
         r.steps[0].backup = ".nebulae.txt.old-Xy12Zw";
       }},
      {"a third step",
       [](CommitRecord& r) {
         r.steps.insert(r.steps.begin(), step("UNIVERSE.MAP", ".UNIVERSE.MAP.new-Xy12Zw", 3, 4));
       }},
      {"a step written in place", [](CommitRecord& r) { r.steps[0].kind = StepKind::kInPlace; }},
      {"the data file's temporary of another name",
       [](CommitRecord& r) { r.steps[1].temporary = ".obdata.dat.new-Xy12Zw"; }},
      {"an old file on another device", [](CommitRecord& r) { r.steps[0].oldDevice = kDevice + 1; }},
      {"a step in another directory", [](CommitRecord& r) { r.steps[0].directoryInode = kDirectory + 1; }},
      {"a backup of a file that did not exist", [](CommitRecord& r) { r.steps[0].oldInode = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommitRecord record = usual();
    c.change(record);
    const std::string bytes = encodeCarriedRecord(record);
    EXPECT_EQ(bytes, encodeCommitRecord(record));
    std::string damage;
    const std::optional<CommitRecord> decoded = decodeCarriedRecord(bytes, directory(), &damage);
    // Whatever the full form's decoder makes of it (a backup without an old
    // file is damage there).
    const std::optional<CommitRecord> full = decodeCommitRecord(bytes);
    // Both decoders must agree on a refusal too, and past this line *decoded is valid whenever
    // full holds a record.
    ASSERT_EQ(decoded.has_value(), full.has_value()) << damage;
    if (full) expectSame(*decoded, *full);
  }
}

std::string sealedLine(const std::string& body) {
  char check[16];
  // The mask leaves 32 bits, which fill eight digits. The 08 is just a minimum width: an unmasked
  // 64-bit sum could need 16 digits and a terminator, one byte more than check holds.
  std::snprintf(check, sizeof check, "%08llx",
                static_cast<unsigned long long>(commitRecordChecksum(body) & 0xffffffffULL));
  return body + check;
}

// A line whose check does not match counts as cut short and leaves damage empty; one whose check
// matches but whose content breaks a rule sets it. The hand-written bodies are therefore sealed,
// so that they reach the rule they break, such as 17 hexadecimal digits where 64 bits need at most
// 16.
TEST(CarriedRecord, DamagedLinesAreRefusedAndCutOnesAreNotFollowed) {
  const std::string good = encodeCarriedRecord(usual());
  const struct {
    const char* what;
    std::string bytes;
    bool damaged;  // else cut short
  } cases[] = {
      {"cut short", good.substr(0, good.size() - 3), false},
      {"a byte changed",
       [&] {
         std::string bytes = good;
         // Index 6 is the second digit of the first inode number, after "q1f R" at 0 to 4. The
         // check then fails, so the line counts as cut, not damaged.
         bytes[6] ^= 1;
         return bytes;
       }(),
       false},
      {"neither finish nor undo", sealedLine("q1i R5.6 Xy12Zw "), true},
      {"a step of an unknown kind", sealedLine("q1f Z5.6 Xy12Zw "), true},
      {"no step", sealedLine("q1f Xy12Zw "), true},
      {"three steps", sealedLine("q1f R1.2 R3.4 R5.6 Xy12Zw "), true},
      {"capital hexadecimal", sealedLine("q1f R5A.6 Xy12Zw "), true},
      {"a leading zero", sealedLine("q1f R05.6 Xy12Zw "), true},
      {"a number too long", sealedLine("q1f R11111111111111111.6 Xy12Zw "), true},
      {"no new file", sealedLine("q1f R0.6 Xy12Zw "), true},
      {"a swap without an old file", sealedLine("q1f X5.0 Xy12Zw "), true},
      {"a suffix with a dot", sealedLine("q1f R5.6 ../abc "), true},
      {"a suffix too short", sealedLine("q1f R5.6 Xy12Z "), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damage;
    EXPECT_FALSE(decodeCarriedRecord(c.bytes, directory(), &damage).has_value()) << c.bytes;
    EXPECT_EQ(!damage.empty(), c.damaged) << damage;
  }
}

}  // namespace
}  // namespace quorvex::testing
