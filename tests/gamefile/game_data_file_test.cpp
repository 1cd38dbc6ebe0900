// The game's data file: the header read at offset 88, the name records and
// warp blocks written for every sector, and what a whole run of the program
// does to obdata.dat on disk (length, untouched bytes, links, permissions).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gamefile/game_data_file.h"
#include "gamefile/name_record.h"
#include "support/lattice.h"
#include "support/maze_checks.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

constexpr const char* kAnswers = "250\rY1\r";

std::size_t nameOffset(int s) { return kNameOffset + kSectorStride * static_cast<std::size_t>(s - 1); }
std::size_t warpOffset(int s) { return kWarpOffset + kSectorStride * static_cast<std::size_t>(s - 1); }

// True for the bytes of the 2000 fields: a sector's name record and warp block.
bool isFieldByte(std::size_t i) {
  if (i < kNameOffset || i >= kUniverseFileSize) return false;
  const std::size_t within = (i - kNameOffset) % kSectorStride;
  return within < 42 || (within >= kWarpOffset - kNameOffset && within < kWarpOffset - kNameOffset + 12);
}

std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (const int v : values) text += static_cast<char>(v);
  return text;
}

struct FileStatus {
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  ino_t inode = 0;
  nlink_t links = 0;
};

FileStatus statusOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return FileStatus{static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid, st.st_ino, st.st_nlink};
}

// Runs the real program on the files already in `dir` and expects a complete run.
void runProgram(const ScratchDirectory& dir) {
  const ProcessResult result = runQuorvexBinaryUntilTheMazeHolds(dir.path(), kAnswers);
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  ASSERT_NE(result.output.find("Achieved complexity factor"), std::string::npos) << result.output;
}

// The number of name records that are still 42 zero bytes.
int unwrittenRecords(const std::string& image) {
  int count = 0;
  for (int s = 1; s <= kSectorCount; ++s) {
    const std::string_view record = std::string_view(image).substr(nameOffset(s), kNameRecordSize);
    if (record.find_first_not_of('\0') == std::string_view::npos) ++count;
  }
  return count;
}

// ---------------------------------------------------------------------------
// Whole runs of the program on a file in a scratch directory.

class DataFileRun : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DataFileRun, ChangesOnlyTheSectorFields) {
  ScratchDirectory dir;
  const std::string before = sampleUniverse(500, 600, 700, 800, GetParam());
  writeFileBytes(dir.file("obdata.dat"), before);
  runProgram(dir);
  const std::string after = readFileBytes(dir.file("obdata.dat"));

  ASSERT_EQ(after.size(), std::max(before.size(), kUniverseFileSize));
  // Untouched bytes as they were, grown bytes outside the fields zero, warps
  // two-way, every sector reachable.
  EXPECT_EQ(universeProblem(before, after), "");
  EXPECT_EQ(mapProblem(after, readFileBytes(dir.file("UNIVERSE.MAP"))), "");
  if (before.size() > kUniverseFileSize) {
    EXPECT_EQ(after.substr(kUniverseFileSize), before.substr(kUniverseFileSize));
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"UNIVERSE.MAP", "obdata.dat"}));
}

// A short file whose end falls between two fields, a file of exactly the
// written length, and a longer one with a tail that belongs to the game.
INSTANTIATE_TEST_SUITE_P(Sizes, DataFileRun, ::testing::Values(20000, 145122, 150000));

TEST(DataFileContent, WarpsAreLittleEndianAndUnwrittenNamesZero) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  runProgram(dir);
  const std::string after = readFileBytes(dir.file("obdata.dat"));
  ASSERT_EQ(after.size(), kUniverseFileSize);

  // Sector 1000 has at least two neighbours, and continuity keeps it linked.
  int warpsTo1000 = 0;
  int missingWarps = 0;
  for (int s = 1; s <= kSectorCount; ++s) {
    for (int d = 1; d <= 6; ++d) {
      const std::string field = after.substr(warpOffset(s) + 2 * static_cast<std::size_t>(d - 1), 2);
      if (storedWarp(after, s, d) == 1000) {
        ++warpsTo1000;
        EXPECT_EQ(field, bytes({0xE8, 0x03})) << "sector " << s << " direction " << d;
      }
      if (field == bytes({0, 0})) ++missingWarps;
    }
  }
  EXPECT_GE(warpsTo1000, 1);
  EXPECT_GT(missingWarps, 0);

  // The sample file has no zero run of 42 bytes, so a zero record was written
  // as such; some sectors are named and many are not.
  const int unwritten = unwrittenRecords(after);
  EXPECT_GT(unwritten, 0);
  EXPECT_LT(unwritten, kSectorCount - 10);
  EXPECT_EQ(unwrittenRecords(sampleUniverse()), 0);
}

TEST(DataFileLinks, SymbolicLinkUpdatesItsTargetAndStays) {
  ScratchDirectory dir;
  std::filesystem::create_directory(dir.file("store"));
  const std::string before = sampleUniverse();
  writeFileBytes(dir.file("store/universe.dat"), before);
  std::filesystem::create_symlink("store/universe.dat", dir.file("obdata.dat"));
  runProgram(dir);

  ASSERT_TRUE(std::filesystem::is_symlink(dir.file("obdata.dat")));
  EXPECT_EQ(std::filesystem::read_symlink(dir.file("obdata.dat")), "store/universe.dat");
  EXPECT_EQ(universeProblem(before, readFileBytes(dir.file("store/universe.dat"))), "");
  // No temporary file beside the link or beside the target.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"UNIVERSE.MAP", "obdata.dat", "store"}));
  std::vector<std::string> stored;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("store"))) {
    stored.push_back(entry.path().filename());
  }
  EXPECT_EQ(stored, std::vector<std::string>{"universe.dat"});
}

TEST(DataFileLinks, HardLinkedFileIsUpdatedInPlace) {
  ScratchDirectory dir;
  const std::string before = sampleUniverse();
  writeFileBytes(dir.file("obdata.dat"), before);
  ASSERT_EQ(::link(dir.file("obdata.dat").c_str(), dir.file("backup.dat").c_str()), 0);
  const FileStatus original = statusOf(dir.file("obdata.dat"));
  runProgram(dir);

  const std::string after = readFileBytes(dir.file("obdata.dat"));
  EXPECT_EQ(universeProblem(before, after), "");
  EXPECT_EQ(readFileBytes(dir.file("backup.dat")), after);
  const FileStatus now = statusOf(dir.file("obdata.dat"));
  EXPECT_EQ(now.inode, original.inode);
  EXPECT_EQ(now.links, 2u);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"UNIVERSE.MAP", "backup.dat", "obdata.dat"}));
}

class DataFileMode : public ::testing::TestWithParam<mode_t> {};

TEST_P(DataFileMode, PermissionBitsSurviveTheReplace) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  ASSERT_EQ(::chmod(dir.file("obdata.dat").c_str(), GetParam()), 0);
  const FileStatus original = statusOf(dir.file("obdata.dat"));
  runProgram(dir);
  const FileStatus now = statusOf(dir.file("obdata.dat"));
  EXPECT_EQ(now.mode, GetParam()) << std::oct << now.mode;
  // The file was replaced, not rewritten: a single link gets a new inode.
  EXPECT_NE(now.inode, original.inode);
}

INSTANTIATE_TEST_SUITE_P(Modes, DataFileMode, ::testing::Values(0640, 0604, 0600, 0444));

TEST(DataFileOwner, OwnerAndGroupSurviveWhenAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged process may give a file away";
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  ASSERT_EQ(::chown(dir.file("obdata.dat").c_str(), 4321, 8765), 0);
  runProgram(dir);
  const FileStatus now = statusOf(dir.file("obdata.dat"));
  EXPECT_EQ(now.owner, 4321u);
  EXPECT_EQ(now.group, 8765u);
}

// ---------------------------------------------------------------------------
// The header.

struct HeaderCase {
  const char* name;
  std::string image;
  SpecialSectorHeader expected;
};

std::string withHeaderBytes(std::string image, std::size_t offset, std::string_view field) {
  image.replace(offset, field.size(), field);
  return image;
}

TEST(SpecialSectorHeaderRead, SignedLittleEndianFieldsAndShortImages) {
  const std::string full = sampleUniverse(500, 600, 700, 800);
  const std::vector<HeaderCase> cases = {
      {"full file", full, {500, 600, 700, 800}},
      {"header only", sampleUniverse(1, 2, 999, 1000, 96), {1, 2, 999, 1000}},
      {"FF FF is -1", withHeaderBytes(full, 88, bytes({0xFF, 0xFF})), {-1, 600, 700, 800}},
      {"00 80 is the lowest", withHeaderBytes(full, 90, bytes({0x00, 0x80})), {500, -32768, 700, 800}},
      {"FF 7F is the highest", withHeaderBytes(full, 92, bytes({0xFF, 0x7F})), {500, 600, 32767, 800}},
      {"low byte first", withHeaderBytes(full, 94, bytes({0x34, 0x12})), {500, 600, 700, 0x1234}},
      {"empty file", "", {0, 0, 0, 0}},
      {"88 bytes", sampleUniverse(500, 600, 700, 800, 88), {0, 0, 0, 0}},
      // 500 = F4 01, 800 = 20 03: a field cut after its low byte keeps it.
      {"89 bytes", sampleUniverse(500, 600, 700, 800, 89), {0xF4, 0, 0, 0}},
      {"90 bytes", sampleUniverse(500, 600, 700, 800, 90), {500, 0, 0, 0}},
      {"95 bytes", sampleUniverse(500, 600, 700, 800, 95), {500, 600, 700, 0x20}},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SpecialSectorHeader header = readSpecialSectorHeader(c.image);
    EXPECT_EQ(header.ferrengiSector, c.expected.ferrengiSector);
    EXPECT_EQ(header.federationSector, c.expected.federationSector);
    EXPECT_EQ(header.southwestSector, c.expected.southwestSector);
    EXPECT_EQ(header.northeastSector, c.expected.northeastSector);
  }
}

TEST(SpecialSectorHeaderCheck, NamesTheFirstFieldThatIsNoSectorNumberInWords) {
  const struct {
    SpecialSectorHeader header;
    std::optional<std::string> expected;
  } cases[] = {
      {{1, 1000, 500, 2}, std::nullopt},
      {{0, 600, 700, 800}, "the Ferrengi sector (offset 88) is 0; it must be 1 to 1000"},
      {{500, 1001, 700, 800}, "the Federation sector (offset 90) is 1001; it must be 1 to 1000"},
      {{500, 600, -1, 800}, "the southwest sector (offset 92) is -1; it must be 1 to 1000"},
      {{500, 600, 700, -32768}, "the northeast sector (offset 94) is -32768; it must be 1 to 1000"},
      {{0, 0, 0, 0}, "the Ferrengi sector (offset 88) is 0; it must be 1 to 1000"},
      {{500, 600, 0, 2000}, "the southwest sector (offset 92) is 0; it must be 1 to 1000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describeBadHeaderField(c.header), c.expected);
  }
}

TEST(SpecialSectorHeaderCheck, HeaderProblemTellsAShortFileFromABadField) {
  const struct {
    std::string image;
    std::optional<std::string> expected;
  } cases[] = {
      {"", "obdata.dat is 0 bytes long: too short for the four header sectors at offsets 88 to 95"},
      {std::string(1, 'x'), "obdata.dat is 1 byte long: too short for the four header sectors at offsets 88 to 95"},
      {sampleUniverse(500, 600, 700, 800, 50),
       "obdata.dat is 50 bytes long: too short for the four header sectors at offsets 88 to 95"},
      // The last header byte missing: still too short, though the fields read so far are sound.
      {sampleUniverse(500, 600, 700, 800, 95),
       "obdata.dat is 95 bytes long: too short for the four header sectors at offsets 88 to 95"},
      {sampleUniverse(500, 600, 700, 800, 96), std::nullopt},
      {sampleUniverse(500, 0, 700, 800, 96),
       "obdata.dat: the Federation sector (offset 90) is 0; it must be 1 to 1000; is this the game's data file?"},
      {sampleUniverse(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describeHeaderProblem("obdata.dat", c.image), c.expected) << c.image.size() << " bytes";
  }
}

TEST(SpecialSectorHeaderCheck, MissingFileNamesTheDirectoryInOneSentence) {
  EXPECT_EQ(describeMissingDataFile("obdata.dat", "/srv/orblane/game3"),
            "obdata.dat not found in /srv/orblane/game3: run Quorvex in the game's directory, after the universe "
            "generator has written obdata.dat");
}

// ---------------------------------------------------------------------------
// Patching the image in memory.

// A full lattice with three names of different lengths.
std::unique_ptr<UniverseModel> namedLatticeModel() {
  auto model = latticeModel(0, kScatteredOrder);
  writeNebulaName(model->names[1], bytes({14}) + "The Federation");
  writeNebulaName(model->names[1000], bytes({5}) + "Orion");
  writeNebulaName(model->names[417], bytes({41}) + std::string(41, 'x'));
  return model;
}

class PatchImage : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PatchImage, WritesEveryFieldAtItsOffsetAndNothingElse) {
  const auto model = namedLatticeModel();
  const std::string before = sampleUniverse(500, 600, 700, 800, GetParam());
  std::string image = before;
  MemoryConsole console;
  patchUniverseImage(image, *model, console.progress);

  ASSERT_EQ(image.size(), std::max(before.size(), kUniverseFileSize));
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (isFieldByte(i)) continue;
    const char expected = i < before.size() ? before[i] : '\0';
    ASSERT_EQ(image[i], expected) << "byte " << i;
  }
  // Each sector's warp block holds the sectors of its cell's neighbours, low
  // byte first, 0 off the grid; the lattice has every warp open.
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const int s = model->grid.at(x, y).sector;
      for (int d = 1; d <= 6; ++d) {
        const auto next = neighbourOf(x, y, d);
        const int w = next ? model->grid.at(next->x, next->y).sector : 0;
        const std::size_t at = warpOffset(s) + 2 * static_cast<std::size_t>(d - 1);
        ASSERT_EQ(image.substr(at, 2), bytes({w & 0xFF, w >> 8})) << "sector " << s << " direction " << d;
      }
    }
  }
  // The corner cell (1, 1) has warps in directions 1 and 2 only.
  const int corner = model->grid.at(1, 1).sector;
  EXPECT_EQ(image.substr(warpOffset(corner) + 4, 8), std::string(8, '\0'));
  EXPECT_NE(image.substr(warpOffset(corner), 4).find_first_not_of('\0'), std::string::npos);

  // Name records byte for byte; unwritten ones as 42 zero bytes.
  EXPECT_EQ(image.substr(nameOffset(1), 42), bytes({14}) + "The Federation" + std::string(27, ' '));
  EXPECT_EQ(image.substr(nameOffset(1000), 42), bytes({5}) + "Orion" + std::string(36, ' '));
  EXPECT_EQ(image.substr(nameOffset(417), 42), bytes({41}) + std::string(41, 'x'));
  EXPECT_EQ(image.substr(nameOffset(2), 42), std::string(42, '\0'));
  EXPECT_EQ(image.substr(nameOffset(999), 42), std::string(42, '\0'));
  // Sector 1000's warps end at the last byte written.
  EXPECT_EQ(warpOffset(1000) + 12, kUniverseFileSize);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PatchImage, ::testing::Values(0, 96, 19200, 20000, 145121, 145122, 150000));

// The game's own offsets, written out here and nowhere else in the tests:
// every other test reads the fields through the layout header, so a wrong
// offset there would move all fields together and pass them all.
TEST(DataFileLayout, FieldsLieWhereTheGameKeepsThem) {
  EXPECT_EQ(kHeaderOffset, 88u);
  EXPECT_EQ(nameRecordOffset(1), 19152u);
  EXPECT_EQ(warpFieldOffset(1, 1), 19236u);
  EXPECT_EQ(warpFieldOffset(1, 6), 19246u);
  EXPECT_EQ(nameRecordOffset(2), 19152u + 126u);
  EXPECT_EQ(warpFieldOffset(1000, 6) + 2, 145122u);
  EXPECT_EQ(kUniverseFileSize, 145122u);
}

TEST(PatchImageProgress, NineBlanksLabelAndFortyDots) {
  const auto model = namedLatticeModel();
  std::string image = sampleUniverse();
  MemoryConsole console;
  patchUniverseImage(image, *model, console.progress);
  EXPECT_EQ(console.output(), "\r\n         Writing new universe" + std::string(40, '.'));
}

// Notes, at each dot, how many sectors' fields the image already holds.
class DotWatcher : public MemoryConsole {
 public:
  explicit DotWatcher(const std::string& image) : image_(image) {}
  std::vector<int> sectorsAtDot;

 protected:
  void writeBytes(std::string_view text) override {
    MemoryConsole::writeBytes(text);
    if (text != ".") return;
    // Unwritten fields still hold FF bytes: no warp and no name length is 0xFFFF.
    int written = 0;
    while (written < kSectorCount && image_.substr(warpOffset(written + 1) + 10, 2) != "\xff\xff" &&
           image_[nameOffset(written + 1) + 41] != '\xff') {
      ++written;
    }
    sectorsAtDot.push_back(written);
  }

 private:
  const std::string& image_;
};

TEST(PatchImageProgress, EachDotFollowsItsTwentyFifthSector) {
  const auto model = namedLatticeModel();
  std::string image(kUniverseFileSize, '\xff');
  DotWatcher console(image);
  patchUniverseImage(image, *model, console.progress);
  std::vector<int> expected;
  for (int s = 25; s <= kSectorCount; s += 25) expected.push_back(s);
  EXPECT_EQ(console.sectorsAtDot, expected);
}

}  // namespace
}  // namespace quorvex::testing
