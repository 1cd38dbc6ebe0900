// Whole runs of the program: the real binary with its keys on a pipe, and a
// few runs in-process with a fixed seed. The transcript is compared byte for
// byte; only the continuity block, whose pass lines depend on the random
// universe, is checked by its shape instead.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/run_sequence.h"
#include "gamefile/game_data_layout.h"
#include "nebulae/nebula_names.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

const std::string kDots(40, '.');
const std::string kTitle = "Quorvex -- Orblane post-Kosmogen sector reorganizer";
const std::string kFactorPrompt = "Enter desired complexity factor (5 to 1800): ";
const std::string kCoordinatePrompt = "Add coordinates to nebula names? ";
const std::string kPlacementPrompt = "Enter 1 for before nebula names, 2 for after: ";
// Input that ends inside the dialogue, and what the message says to do.
const std::string kEndOfInput =
    "Input past end of file (reading the keyboard): the answers ended before the question was answered; give them with "
    "-c and --coordinates";
const std::string kContinuityLabel = "Assuring universal continuity";
const std::string kContinuityPlaceholder = "<continuity>";
const std::string kMapError = "Error encountered in map.  Please re-run Quorvex program.";

// After the corner closures the lattice has 2866 warps; each closure removes
// one and each warp put back adds one, so factor - reopened = 2871 - open.
constexpr int kWarpsAfterCorners = 2866;

// The version line as shown; its wording after "Version 2" is free.
std::string versionLineOf(const std::string& output) {
  const std::size_t start = output.find(kTitle + "\r\n");
  if (start == std::string::npos) return {};
  const std::size_t from = start + kTitle.size() + 2;
  return output.substr(from, output.find("\r\n", from) - from);
}

// Everything up to the first prompt. `screen` marks where an in-memory
// console records the screen clear and the cursor shape.
std::string titleBlock(const std::string& version, bool screen) {
  return "\r\n" + std::string(screen ? "<clear>" : "") + kTitle + "\r\n" + version + "\r\n\r\n" +
         std::string(screen ? "<cursor>" : "");
}

const std::string kLayoutLines = "            Numbering sectors" + kDots + "\r\n" + "      Placing special sectors" +
                                 kDots + "\r\n" + "               Building warps" + kDots + "\r\n" +
                                 "                Closing warps" + kDots + "\r\n";

std::string phaseLines() {
  return kLayoutLines + kContinuityPlaceholder + "\r\n" + "            Exploding nebulae" + kDots + "\r\n" +
         "         Writing new universe" + kDots + "\r\n" + "            Creating map file" + kDots + "\r\n";
}

std::string report(int achieved) {
  return "\r\nDone with creation.  Achieved complexity factor: " + std::to_string(achieved) + "\r\nEnjoy!\r\n\r\n";
}

// The continuity block of a transcript, replaced by a placeholder.
struct Continuity {
  std::string transcript;  // with the block cut out
  int passLines = -1;
  bool failed = false;  // the 46th walk failed and the run ended
  std::string problem;  // empty when the block has the right shape
};

// The block: the label and its dots, then one line per further walk with
// "Pass n" ending in column 29. Every walk but the last shows fewer than 40
// dots; the last shows 40, or, after the 46th failed walk, fewer and then the
// error message right behind them, which ends the transcript.
Continuity cutContinuity(const std::string& output) {
  Continuity result;
  const std::size_t start = output.find(kContinuityLabel);
  std::size_t end = output.find("\r\n            Exploding nebulae");
  const std::string failure = kMapError + "\r\n";
  if (end == std::string::npos && output.size() >= failure.size() &&
      output.compare(output.size() - failure.size(), failure.size(), failure) == 0) {
    result.failed = true;
    end = output.size() - failure.size();
  }
  if (start == std::string::npos || end == std::string::npos || end < start) {
    result.problem = "no continuity block";
    return result;
  }
  const std::vector<std::string> lines = splitLines(output.substr(start, end - start));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string label = kContinuityLabel;
    if (i > 0) {
      const std::string number = " " + std::to_string(i + 1);
      label = std::string(25 - number.size(), ' ') + "Pass" + number;
    }
    const std::string& line = lines[i];
    const std::size_t dots = line.size() - std::min(line.size(), label.size());
    const bool complete = i + 1 == lines.size() && !result.failed;
    if (line.compare(0, label.size(), label) != 0 || line.find_first_not_of('.', label.size()) != std::string::npos ||
        (complete ? dots != 40 : dots >= 40)) {
      result.problem = "bad continuity line " + std::to_string(i) + ": \"" + line + "\"";
      return result;
    }
  }
  result.passLines = static_cast<int>(lines.size()) - 1;
  if (result.failed ? result.passLines != 45 : result.passLines > 45) {
    result.problem = std::to_string(result.passLines) + " pass lines";
  }
  result.transcript = output.substr(0, start) + kContinuityPlaceholder + output.substr(end);
  return result;
}

int fieldAt(const std::string& image, std::size_t offset) {
  const auto low = static_cast<unsigned char>(image.at(offset));
  const auto high = static_cast<unsigned char>(image.at(offset + 1));
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

int openWarpsIn(const std::string& image) {
  int ends = 0;
  for (int s = 1; s <= 1000; ++s) {
    for (int d = 1; d <= 6; ++d) {
      if (fieldAt(image, warpFieldOffset(s, d)) != 0) ++ends;
    }
  }
  return ends / 2;
}

// The texts of every written name record (length byte, text, blanks).
std::vector<std::string> recordTexts(const std::string& image) {
  std::vector<std::string> texts;
  for (int s = 1; s <= 1000; ++s) {
    const std::string record = image.substr(nameRecordOffset(s), 42);
    if (record == std::string(42, '\0')) continue;
    const auto length = static_cast<unsigned char>(record[0]);
    texts.push_back(record.substr(1, length));
  }
  return texts;
}

// 58 comma-separated names "Qa", "Qb", ... lengthened by "x"s in turn so
// that the file has exactly `size` bytes (at least 173).
std::string nameFile(std::size_t size, std::vector<std::string>* names = nullptr) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  std::vector<std::string> items;
  for (char letter : letters) items.push_back(std::string("Q") + letter);
  for (std::size_t extra = size - (58 * 2 + 57), i = 0; extra > 0; --extra, ++i) items[i % items.size()] += 'x';
  std::string file;
  for (const std::string& item : items) file += (file.empty() ? "" : ",") + item;
  if (names != nullptr) *names = items;
  return file;
}

// A complete run through the pipe, checked byte for byte.
struct DialogueCase {
  const char* name;
  std::string keys;
  std::string dialogue;  // the echo of the two questions, up to the phases
  int factor;
};

TEST(RunSequence, CompleteRunTranscriptThroughAPipe) {
  const std::string wipe = "\b \b";
  const std::vector<DialogueCase> cases = {
      {"250, Y, 1", "250\rY1\r",
       kFactorPrompt + "250\r\n" + kCoordinatePrompt + "\r\n" + kPlacementPrompt + "1\r\n\r\n\r\n", 250},
      {"250, N", "250\rN", kFactorPrompt + "250\r\n" + kCoordinatePrompt + "\r\n\r\n", 250},
      {"lower-case y, 2", "250\ry2\r",
       kFactorPrompt + "250\r\n" + kCoordinatePrompt + "\r\n" + kPlacementPrompt + "2\r\n\r\n\r\n", 250},
      {"other keys at the yes/no question are ignored", "250\r\r\nx1 n",
       kFactorPrompt + "250\r\n" + kCoordinatePrompt + "\r\n\r\n", 250},
      {"wiped entries", "4\r0250\rY3\r1\r",
       kFactorPrompt + "4" + wipe + wipe + " 0250\r\n" + kCoordinatePrompt + "\r\n" + kPlacementPrompt + "3" + wipe +
           wipe + " 1\r\n\r\n\r\n",
       250},
      {"factor 5: budget 0", "5\rN", kFactorPrompt + "5\r\n" + kCoordinatePrompt + "\r\n\r\n", 5},
      {"factor 1000", "1000\rN", kFactorPrompt + "1000\r\n" + kCoordinatePrompt + "\r\n\r\n", 1000},
      {"factor 1800", "1800\rN", kFactorPrompt + "1800\r\n" + kCoordinatePrompt + "\r\n\r\n", 1800},
  };
  for (const DialogueCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    const std::string original = sampleUniverse();
    writeFileBytes(dir.file("obdata.dat"), original);
    const ProcessResult run = runQuorvexBinary(dir.path(), c.keys);
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << "escape sequence sent to a pipe";
    const std::string version = versionLineOf(run.output);
    EXPECT_EQ(version.rfind("Version 2", 0), 0u) << version;
    // The rest names the system: this binary is the POSIX build.
    EXPECT_EQ(version, "Version " QUORVEX_VERSION " for POSIX systems");
    const Continuity continuity = cutContinuity(run.output);
    ASSERT_EQ(continuity.problem, "") << run.output;
    const std::string dialogue = titleBlock(version, false) + c.dialogue;

    if (continuity.failed) {
      // A large factor may leave a maze that 46 walks cannot cover (rarely,
      // and only by the random universe): the run then ends touching nothing.
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(continuity.transcript, dialogue + kLayoutLines + kContinuityPlaceholder + kMapError + "\r\n");
      EXPECT_TRUE(readFileBytes(dir.file("obdata.dat")) == original) << "obdata.dat changed";
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"obdata.dat"});
      continue;
    }
    EXPECT_EQ(run.exitStatus, 0);
    const std::string image = readFileBytes(dir.file("obdata.dat"));
    ASSERT_EQ(image.size(), 145122u);
    const int reopened = openWarpsIn(image) - (kWarpsAfterCorners - (c.factor - 5));
    EXPECT_GE(reopened, 0);
    if (continuity.passLines == 0) {
      EXPECT_EQ(reopened, 0);
    }
    EXPECT_EQ(continuity.transcript, dialogue + phaseLines() + report(c.factor - reopened));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"UNIVERSE.MAP", "obdata.dat"}));
  }
}

struct SeededRun {
  int status = -1;
  std::string transcript;
  std::string image;  // obdata.dat afterwards
  std::string map;    // UNIVERSE.MAP, empty when absent
  std::vector<std::string> entries;
};

SeededRun runWithSeed(std::uint64_t seed, const std::string& keys) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  MemoryConsole console(keys);
  PosixFileSystem fs;
  RunOptions options;
  options.seed = seed;
  SeededRun run;
  run.status = runQuorvex(console, fs, options);
  run.transcript = console.output();
  run.image = readFileBytes(dir.file("obdata.dat"));
  if (fileExists(dir.file("UNIVERSE.MAP"))) run.map = readFileBytes(dir.file("UNIVERSE.MAP"));
  run.entries = dir.entries();
  return run;
}

// With the seed fixed the run repeats exactly; the first seed whose universe
// needs warps put back shows a report lowered by their number.
TEST(RunSequence, WarpsPutBackLowerTheAchievedFactor) {
  const std::string keys = "250\rN";
  std::uint64_t seed = 1;
  SeededRun run;
  Continuity continuity;
  for (; seed <= 200; ++seed) {
    run = runWithSeed(seed, keys);
    continuity = cutContinuity(run.transcript);
    ASSERT_EQ(continuity.problem, "") << run.transcript;
    ASSERT_EQ(run.status, 0) << run.transcript;
    if (continuity.passLines > 0 && openWarpsIn(run.image) > kWarpsAfterCorners - 245) break;
  }
  ASSERT_LE(seed, 200u) << "no seed put a warp back";

  const int reopened = openWarpsIn(run.image) - (kWarpsAfterCorners - 245);
  const std::string dialogue = kFactorPrompt + "250\r\n" + kCoordinatePrompt + "\r\n\r\n";
  EXPECT_EQ(continuity.transcript,
            titleBlock(versionLineOf(run.transcript), true) + dialogue + phaseLines() + report(250 - reopened));

  const SeededRun again = runWithSeed(seed, keys);
  EXPECT_EQ(again.transcript, run.transcript);
  EXPECT_TRUE(again.image == run.image) << "seed " << seed << " gave another obdata.dat";
  EXPECT_TRUE(again.map == run.map) << "seed " << seed << " gave another UNIVERSE.MAP";
}

// After the 46th failed walk the run ends with the message right behind the
// last dots: exit 1, obdata.dat untouched, no map, the created name file gone.
TEST(RunSequence, ContinuityFailureWritesNothing) {
  const std::string keys = "1800\rY2\r";
  std::uint64_t seed = 1;
  SeededRun run;
  Continuity continuity;
  for (; seed <= 300; ++seed) {
    run = runWithSeed(seed, keys);
    continuity = cutContinuity(run.transcript);
    ASSERT_EQ(continuity.problem, "") << run.transcript;
    if (continuity.failed) break;
  }
  ASSERT_LE(seed, 300u) << "no seed made the continuity walks fail";
  EXPECT_EQ(run.status, 1);
  const std::string dialogue =
      kFactorPrompt + "1800\r\n" + kCoordinatePrompt + "\r\n" + kPlacementPrompt + "2\r\n\r\n\r\n";
  EXPECT_EQ(continuity.transcript, titleBlock(versionLineOf(run.transcript), true) + dialogue + kLayoutLines +
                                       kContinuityPlaceholder + kMapError + "\r\n");
  EXPECT_TRUE(run.image == sampleUniverse()) << "obdata.dat changed";
  EXPECT_EQ(run.entries, std::vector<std::string>{"obdata.dat"});
}

// The name file: absent or empty means built-in names and no file after the
// run; 1..178 bytes are kept and not read; 179 bytes or more supply the names.
TEST(RunSequence, NameFileDecidesTheNameSource) {
  const std::set<std::string> fixedTexts = {"The Federation", "The Ferrengi Empire"};
  const std::set<std::string> builtIn(builtInNebulaNames.begin(), builtInNebulaNames.end());
  struct Case {
    const char* name;
    bool present;
    std::size_t size;
    bool kept;
    bool fileNames;
  };
  const std::vector<Case> cases = {
      {"absent", false, 0, false, false},    {"0 bytes", true, 0, false, false},   {"1 byte", true, 1, true, false},
      {"178 bytes", true, 178, true, false}, {"179 bytes", true, 179, true, true}, {"400 bytes", true, 400, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
    std::vector<std::string> fileNameList;
    const std::string names = c.size >= 173 ? nameFile(c.size, &fileNameList) : std::string(c.size, 'Q');
    if (c.present) writeFileBytes(dir.file("nebulae.txt"), names);

    const ProcessResult run = runQuorvexBinaryUntilTheMazeHolds(dir.path(), "250\rN");
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    if (c.kept) {
      ASSERT_TRUE(fileExists(dir.file("nebulae.txt")));
      EXPECT_TRUE(readFileBytes(dir.file("nebulae.txt")) == names) << "nebulae.txt changed";
    } else {
      EXPECT_FALSE(fileExists(dir.file("nebulae.txt")));
    }

    const std::set<std::string> allowed =
        c.fileNames ? std::set<std::string>(fileNameList.begin(), fileNameList.end()) : builtIn;
    int nebulaRecords = 0;
    for (const std::string& text : recordTexts(readFileBytes(dir.file("obdata.dat")))) {
      if (fixedTexts.count(text) != 0) continue;
      EXPECT_EQ(allowed.count(text), 1u) << "unexpected name \"" << text << "\"";
      ++nebulaRecords;
    }
    EXPECT_GT(nebulaRecords, 0);
  }
}

// End of input while a key is awaited: the failure on a new line, exit 1,
// and nothing written or left behind.
TEST(RunSequence, EndOfInputAtEveryPointOfTheDialogue) {
  const std::string asked = kFactorPrompt + "250\r\n" + kCoordinatePrompt;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", kFactorPrompt},
      {"2", kFactorPrompt + "2"},
      {"25", kFactorPrompt + "25"},
      {"250", kFactorPrompt + "250"},
      {"4\r", kFactorPrompt + "4\b \b\b \b "},
      {"250\r", asked},
      {"250\rx\r", asked},
      {"250\rY", asked + "\r\n" + kPlacementPrompt},
      {"250\rY1", asked + "\r\n" + kPlacementPrompt + "1"},
      {"250\rY3\r", asked + "\r\n" + kPlacementPrompt + "3\b \b\b \b "},
  };
  const std::string original = sampleUniverse();
  for (const auto& [keys, dialogue] : cases) {
    SCOPED_TRACE("keys \"" + keys + "\"");
    ScratchDirectory dir;
    writeFileBytes(dir.file("obdata.dat"), original);
    const ProcessResult run = runQuorvexBinary(dir.path(), keys);
    EXPECT_EQ(run.exitStatus, 1);
    const std::string version = versionLineOf(run.output);
    EXPECT_EQ(run.output, titleBlock(version, false) + dialogue + "\r\n" + kEndOfInput + "\r\n");
    EXPECT_TRUE(readFileBytes(dir.file("obdata.dat")) == original) << "obdata.dat changed";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"obdata.dat"});
  }
}

// A name file that was there before the run is not the run's to remove.
TEST(RunSequence, EndOfInputKeepsANameFileThatExistedBefore) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{178}, std::size_t{200}}) {
    SCOPED_TRACE(size);
    ScratchDirectory dir;
    writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
    const std::string names = size >= 173 ? nameFile(size) : std::string(size, 'Q');
    writeFileBytes(dir.file("nebulae.txt"), names);
    const ProcessResult run = runQuorvexBinary(dir.path(), "250\rY");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.output.find("\r\n" + kEndOfInput + "\r\n"), std::string::npos) << run.output;
    ASSERT_TRUE(fileExists(dir.file("nebulae.txt")));
    EXPECT_TRUE(readFileBytes(dir.file("nebulae.txt")) == names);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"nebulae.txt", "obdata.dat"}));
  }
}

// A data file the program cannot use is refused before the screen is cleared
// and before any question, and nothing is created or changed.
TEST(RunSequence, BadDataFileIsRefusedBeforeAnyQuestion) {
  struct Case {
    const char* name;
    bool present;
    std::string bytes;
    std::string message;
  };
  const std::string field = "obdata.dat: the ";
  const std::string tooShort = " long: too short for the four header sectors at offsets 88 to 95";
  const std::string which = "; it must be 1 to 1000; is this the game's data file?";
  const std::vector<Case> cases = {
      {"missing", false, "", ""},  // the message names the directory, below
      {"50 bytes", true, sampleUniverse(500, 600, 700, 800, 50), "obdata.dat is 50 bytes" + tooShort},
      {"empty", true, "", "obdata.dat is 0 bytes" + tooShort},
      {"header cut after two fields", true, sampleUniverse(500, 600, 700, 800, 92),
       "obdata.dat is 92 bytes" + tooShort},
      {"ferrengi 0", true, sampleUniverse(0, 600, 700, 800), field + "Ferrengi sector (offset 88) is 0" + which},
      {"federation 1001", true, sampleUniverse(500, 1001, 700, 800),
       field + "Federation sector (offset 90) is 1001" + which},
      {"southwest FF FF", true, sampleUniverse(500, 600, -1, 800),
       field + "southwest sector (offset 92) is -1" + which},
      {"northeast 00 80", true, sampleUniverse(500, 600, 700, -32768),
       field + "northeast sector (offset 94) is -32768" + which},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    if (c.present) writeFileBytes(dir.file("obdata.dat"), c.bytes);
    const std::vector<std::string> before = dir.entries();
    const ProcessResult run = runQuorvexBinary(dir.path(), "250\rY1\r");
    const std::string message = c.present
                                    ? c.message
                                    : "obdata.dat not found in " + std::filesystem::canonical(dir.path()).string() +
                                          ": run Quorvex in the game's directory, after the universe generator "
                                          "has written obdata.dat";
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output, "\r\n" + message + "\r\n");
    EXPECT_EQ(dir.entries(), before);
    if (c.present) {
      EXPECT_TRUE(readFileBytes(dir.file("obdata.dat")) == c.bytes) << "obdata.dat changed";
    }
  }
}

// The bounds 1 and 1000 are sector numbers: the run goes on to the question.
TEST(RunSequence, HeaderBoundsAreAccepted) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse(1000, 600, 700, 1));
  const ProcessResult run = runQuorvexBinary(dir.path(), "");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.output.find(kFactorPrompt + "\r\n" + kEndOfInput), std::string::npos) << run.output;
}

}  // namespace
}  // namespace quorvex::testing
