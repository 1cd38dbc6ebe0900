// Whatever stands where obdata.dat should be, the real program either refuses
// it with a clear message before asking anything, touching nothing, or makes
// a complete run of it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/run_sequence.h"
#include "gamefile/game_data_file.h"
#include "support/maze_checks.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

// The same answers go to every run in both tests, including those expected to fail, so a run that
// wrongly got past its checks would find input waiting.
constexpr const char* kKeys = "250\rY1\r";

// True when the four header fields at offset 88, read as signed 16-bit
// numbers with missing bytes as 0, are all sector numbers 1..1000.
bool headerIsValid(const std::string& image) {
  for (std::size_t offset = kHeaderOffset; offset < kHeaderOffset + 8; offset += 2) {
    // The cast to unsigned char keeps bytes of 0x80 and above from being sign-extended into the
    // combined value.
    const auto byteAt = [&](std::size_t i) { return i < image.size() ? static_cast<unsigned char>(image[i]) : 0u; };
    // The low byte comes first: bytes E8 03 give 1000 and pass, while FF FF gives -1 and fails.
    const auto value =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(byteAt(offset) | (byteAt(offset + 1) << 8)));
    if (value < 1 || value > 1000) return false;
  }
  return true;
}

TEST(BadUniverseFile, RandomBytesAreRefusedUntouchedOrRunInFull) {
  // The fixed seed repeats the same files on each run with the same standard library. Lengths and
  // contents share this generator, so adding a draw or a length changes everything drawn after it.
  std::mt19937 random(4711);
  std::uniform_int_distribution<int> byte(0, 255);
  // The edges around the header and the full size, then random lengths.
  std::vector<std::size_t> lengths{0, 1, 88, 95, 96, 145121, 145122, 145123, 200000};
  while (lengths.size() < 40) lengths.push_back(std::uniform_int_distribution<std::size_t>(0, 200000)(random));

  int refused = 0;
  int completed = 0;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    std::string image(lengths[i], '\0');
    for (char& c : image) c = static_cast<char>(byte(random));
    // Random header bytes are almost never four sector numbers, so every
    // other file gets valid ones where its length allows.
    if (i % 2 == 1 && image.size() >= kHeaderOffset + 8) {
      // Among the fixed lengths, only 145121 and 145123 get valid fields here: 1 and 95 also stand
      // at odd indexes but are too short.
      for (std::size_t offset = kHeaderOffset; offset < kHeaderOffset + 8; offset += 2) {
        const int sector = std::uniform_int_distribution<int>(1, 1000)(random);
        // Written low byte first, as headerIsValid reads it: sector 1000 becomes E8 03.
        image[offset] = static_cast<char>(sector & 0xff);
        image[offset + 1] = static_cast<char>(sector >> 8);
      }
    }
    SCOPED_TRACE("file " + std::to_string(i) + " of " + std::to_string(image.size()) + " bytes");

    // A fresh directory for each file lets the entries() checks below see only what this one run
    // left.
    ScratchDirectory dir;
    writeFileBytes(dir.file(kDataFileName), image);
    const ProcessResult result = runQuorvexBinaryUntilTheMazeHolds(dir.path(), kKeys);
    const std::string after = readFileBytes(dir.file(kDataFileName));
    // The header alone decides the expected outcome. A wrong total size or random bytes elsewhere
    // must not stop a run.
    if (headerIsValid(image)) {
      ASSERT_EQ(result.exitStatus, 0) << result.output;
      EXPECT_EQ(universeProblem(image, after), "");
      EXPECT_EQ(mapProblem(after, readFileBytes(dir.file(kMapFileName))), "");
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{kMapFileName, kDataFileName}));
      ++completed;
    } else {
      ASSERT_EQ(result.exitStatus, 1) << result.output;
      // A file that ends before the last header byte gets the message with "is"; one that holds
      // the whole header gets the message about a field.
      const bool tooShort = image.size() < kHeaderOffset + 8;
      EXPECT_NE(result.output.find(tooShort ? "\nobdata.dat is " : "\nobdata.dat: the "), std::string::npos)
          << result.output;
      EXPECT_EQ(result.output.find("Enter desired"), std::string::npos) << result.output;
      // Comparing inside EXPECT_TRUE keeps a failure from printing up to 200000 random bytes.
      EXPECT_TRUE(after == image) << "a refused obdata.dat was changed";
      EXPECT_EQ(dir.entries(), std::vector<std::string>{kDataFileName});
      ++refused;
    }
  }
  // Without these two checks the test could pass with one of the branches never taken.
  EXPECT_GT(refused, 0);
  EXPECT_GT(completed, 0);
  RecordProperty("refused", refused);
  RecordProperty("completed", completed);
}

struct BadEntryCase {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  bool dataFile;              // a sample obdata.dat is there
  const char* directoryName;  // made a directory, if any
  const char* message;
  bool beforeDialogue;
};

// Where the directory itself is named obdata.dat, dataFile must be false, or mkdir would fail on
// the existing file.
const BadEntryCase kBadEntryCases[] = {
    {"NoDataFile", false, nullptr, "\nobdata.dat not found", true},
    {"DataFileIsDirectory", false, "obdata.dat", "\nobdata.dat is a directory; Quorvex reads only regular files\r\n",
     true},
    {"NameFileIsDirectory", true, "nebulae.txt", "\nnebulae.txt is a directory; Quorvex reads only regular files\r\n",
     true},
    {"MapFileIsDirectory", true, "UNIVERSE.MAP", "\nUNIVERSE.MAP is a directory; Quorvex writes only regular files\r\n",
     true},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadEntryCase; without it, parameters print as raw bytes.
void PrintTo(const BadEntryCase& c, std::ostream* os) { *os << c.name; }

class BadEntry : public ::testing::TestWithParam<BadEntryCase> {};

TEST_P(BadEntry, FailsWithClearMessage) {
  const BadEntryCase& c = GetParam();
  ScratchDirectory dir;
  const std::string image = sampleUniverse();
  std::vector<std::string> expectedEntries;
  if (c.dataFile) {
    writeFileBytes(dir.file(kDataFileName), image);
    expectedEntries.push_back(kDataFileName);
  }
  if (c.directoryName) {
    ASSERT_EQ(::mkdir(dir.file(c.directoryName).c_str(), 0755), 0);
    expectedEntries.push_back(c.directoryName);
  }
  // Sorted to match entries(): UNIVERSE.MAP is added after obdata.dat but sorts before it, as
  // capitals precede small letters.
  std::sort(expectedEntries.begin(), expectedEntries.end());

  const ProcessResult result = runQuorvexBinary(dir.path(), kKeys);
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
  // Checks both ways: the question must be absent when beforeDialogue is true and present when it
  // is false.
  EXPECT_EQ(result.output.find("Enter desired") == std::string::npos, c.beforeDialogue) << result.output;
  EXPECT_EQ(dir.entries(), expectedEntries);
  if (c.directoryName) {
    // The entries comparison sees only names, so this makes sure the directory was not replaced by
    // a file of the same name.
    struct stat st {};
    EXPECT_EQ(::stat(dir.file(c.directoryName).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
  if (c.dataFile) {
    // A failed run changes no file, whenever it fails.
    EXPECT_TRUE(readFileBytes(dir.file(kDataFileName)) == image) << "obdata.dat changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, BadEntry, ::testing::ValuesIn(kBadEntryCases),
                         [](const ::testing::TestParamInfo<BadEntryCase>& param) { return param.param.name; });

}  // namespace
}  // namespace quorvex::testing
