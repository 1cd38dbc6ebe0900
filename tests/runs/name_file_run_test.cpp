// nebulae.txt through the real program: which names reach obdata.dat, line
// ends of every kind, a huge file, and a name file that runs out before the
// 58th nebula.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gamefile/game_data_layout.h"
#include "nebulae/nebula_names.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

// 58 names "A0".."E7" separated by commas, a CR LF, then `tail` (a 59th
// item that must never be read).
std::vector<std::string> twoCharacterNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kNebulaCount; ++i)
    names.push_back({static_cast<char>('A' + i / 10), static_cast<char>('0' + i % 10)});
  return names;
}

std::string commaFile(const std::vector<std::string>& names, const std::string& tail) {
  std::string file;
  for (const std::string& name : names) file += (file.empty() ? "" : ",") + name;
  return file + "\r\n" + tail;
}

struct RecordCensus {
  std::multiset<std::string> nebulaNames;  // one entry per sector
  int federation = 0;
  int ferrengi = 0;
  int unnamed = 0;
  std::vector<std::string> problems;
};

// Sorts every sector's 42-byte name record in the written file. With
// coordinates a nebula record is the name, a blank and "(Lnn)".
RecordCensus censusOf(const std::string& image, bool coordinatesAfter) {
  RecordCensus census;
  const std::string federation = "\x0eThe Federation" + std::string(27, ' ');
  const std::string ferrengiText = coordinatesAfter ? "\x19The Ferrengi Empire (" : "\x13The Ferrengi Empire";
  for (int s = 1; s <= 1000; ++s) {
    const std::string record = image.substr(nameRecordOffset(s), 42);
    const auto length = static_cast<std::size_t>(static_cast<unsigned char>(record[0]));
    if (record == std::string(42, '\0')) {
      ++census.unnamed;
    } else if (record == federation) {
      ++census.federation;
    } else if (record.compare(0, ferrengiText.size(), ferrengiText) == 0) {
      ++census.ferrengi;
    } else if (length > 41 || record.find_first_not_of(' ', length + 1) != std::string::npos) {
      census.problems.push_back("sector " + std::to_string(s) + ": not a length byte, text and blanks");
    } else {
      std::string text = record.substr(1, length);
      if (coordinatesAfter) {
        const bool coordinates = text.size() >= 6 && text.compare(text.size() - 6, 2, " (") == 0 &&
                                 text[text.size() - 4] >= 'A' && text[text.size() - 4] <= 'Y' &&
                                 std::isdigit(static_cast<unsigned char>(text[text.size() - 3])) &&
                                 std::isdigit(static_cast<unsigned char>(text[text.size() - 2])) && text.back() == ')';
        if (!coordinates) census.problems.push_back("sector " + std::to_string(s) + ": no coordinates in " + text);
        text.erase(text.size() >= 6 ? text.size() - 6 : 0);
      }
      census.nebulaNames.insert(text);
    }
  }
  return census;
}

std::size_t distinctNames(const RecordCensus& census) {
  return std::set<std::string>(census.nebulaNames.begin(), census.nebulaNames.end()).size();
}

// Walks of later nebulae may overwrite every sector of an earlier one, so a
// run shows most of the 58 names, not necessarily all.
constexpr std::size_t kMostNames = 50;

TEST(NameFileRun, FileOf179BytesNamesTheNebulae) {
  ScratchDirectory dir;
  const std::vector<std::string> names = twoCharacterNames();
  const std::string file = commaFile(names, "More");
  ASSERT_EQ(file.size(), 179u);
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  writeFileBytes(dir.file("nebulae.txt"), file);

  const ProcessResult result = runQuorvexBinaryUntilTheMazeHolds(dir.path(), "250\rY2\r");
  ASSERT_EQ(result.exitStatus, 0) << result.output;

  const RecordCensus census = censusOf(readFileBytes(dir.file("obdata.dat")), true);
  EXPECT_TRUE(census.problems.empty()) << census.problems.front();
  EXPECT_GE(census.federation, 1);
  EXPECT_EQ(census.ferrengi, 1);
  for (const std::string& name : census.nebulaNames) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << "a name not from the file: " << name;
  }
  EXPECT_GE(distinctNames(census), kMostNames);
  EXPECT_EQ(readFileBytes(dir.file("nebulae.txt")), file);
}

TEST(NameFileRun, FileOf178BytesIsKeptButNotRead) {
  ScratchDirectory dir;
  const std::string file = commaFile(twoCharacterNames(), "Mor");
  ASSERT_EQ(file.size(), 178u);
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  writeFileBytes(dir.file("nebulae.txt"), file);

  const ProcessResult result = runQuorvexBinaryUntilTheMazeHolds(dir.path(), "250\rN");
  ASSERT_EQ(result.exitStatus, 0) << result.output;

  const RecordCensus census = censusOf(readFileBytes(dir.file("obdata.dat")), false);
  EXPECT_TRUE(census.problems.empty()) << census.problems.front();
  EXPECT_EQ(census.ferrengi, 1);
  for (const std::string& name : census.nebulaNames) {
    EXPECT_NE(std::find(builtInNebulaNames.begin(), builtInNebulaNames.end(), name), builtInNebulaNames.end())
        << "not a built-in name: " << name;
  }
  EXPECT_GE(distinctNames(census), kMostNames);
  EXPECT_EQ(readFileBytes(dir.file("nebulae.txt")), file);
}

std::string numberedLines(int count) {
  std::string file;
  for (int i = 1; i <= count; ++i) file += "Nebula " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
  return file;
}

TEST(NameFileRun, FileWithFewerThan58ItemsEndsTheRun) {
  struct ShortFile {
    const char* label;
    std::string bytes;
  };
  const std::vector<ShortFile> cases = {
      {"57 lines", numberedLines(57)},
      {"57 lines and trailing blanks", numberedLines(57) + "      "},
      {"57 lines, then 1A and more names", numberedLines(57) + "\x1a" + "Hidden 58\r\nHidden 59\r\n"},
  };
  for (const ShortFile& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory dir;
    ASSERT_GE(c.bytes.size(), 179u);
    const std::string universe = sampleUniverse();
    writeFileBytes(dir.file("obdata.dat"), universe);
    writeFileBytes(dir.file("nebulae.txt"), c.bytes);

    const ProcessResult result = runQuorvexBinaryUntilTheMazeHolds(dir.path(), "250\rN");
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    // The label, the dot after the fixed names and one per nebula 1..57 that
    // is no multiple of 3, then the failure on a line of its own.
    const std::string tail =
        "            Exploding nebulae" + std::string(39, '.') + "\r\nInput past end of file (reading nebulae.txt)\r\n";
    ASSERT_GE(result.output.size(), tail.size()) << result.output;
    EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail) << result.output;
    EXPECT_EQ(readFileBytes(dir.file("obdata.dat")), universe);
    EXPECT_EQ(readFileBytes(dir.file("nebulae.txt")), c.bytes);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"nebulae.txt", "obdata.dat"}));
  }
}

// 58 names "Nebula 01".."Nebula 58", each followed by the next of
// `lineEnds` in turn, then a 59th item that must never be read.
std::string namesWithLineEnds(const std::vector<std::string>& lineEnds, bool quoted = false) {
  std::string file;
  for (int i = 1; i <= kNebulaCount; ++i) {
    const std::string name = "Nebula " + std::string(i < 10 ? "0" : "") + std::to_string(i);
    file += (quoted ? "\"" + name + "\"" : name) + lineEnds[static_cast<std::size_t>(i) % lineEnds.size()];
  }
  return file + "Never read" + lineEnds.front();
}

std::vector<std::string> fileNames() {
  std::vector<std::string> names;
  for (int i = 1; i <= kNebulaCount; ++i)
    names.push_back("Nebula " + std::string(i < 10 ? "0" : "") + std::to_string(i));
  return names;
}

// A fixed seed whose maze holds, so that runs can be compared byte for byte.
const std::vector<std::string> kSeededRun = {"--seed=4242", "-c", "250", "--coordinates=none"};

TEST(NameFileRun, EveryKindOfLineEndGivesTheSameUniverse) {
  struct LineEnds {
    const char* label;
    std::string file;
  };
  const std::vector<LineEnds> cases = {
      {"CR LF", namesWithLineEnds({"\r\n"})},
      {"LF", namesWithLineEnds({"\n"})},
      {"CR", namesWithLineEnds({"\r"})},
      {"LF CR", namesWithLineEnds({"\n\r"})},
      {"mixed", namesWithLineEnds({"\r\n", "\n", "\r", "\n\r", "  \n"})},
      {"quoted names followed by LF", namesWithLineEnds({"\n"}, true)},
      {"quoted names followed by blanks and CR LF", namesWithLineEnds({"  \r\n"}, true)},
  };
  std::string reference;
  for (const LineEnds& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory dir;
    writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
    writeFileBytes(dir.file("nebulae.txt"), c.file);

    const ProcessResult result = runQuorvexBinary(dir.path(), "", kSeededRun);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::string image = readFileBytes(dir.file("obdata.dat"));
    const RecordCensus census = censusOf(image, false);
    EXPECT_TRUE(census.problems.empty()) << census.problems.front();
    const std::vector<std::string> names = fileNames();
    for (const std::string& name : census.nebulaNames) {
      EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << "a name not from the file: " << name;
    }
    EXPECT_GE(distinctNames(census), kMostNames);
    if (reference.empty()) reference = image;
    EXPECT_TRUE(image == reference) << "obdata.dat differs from the one written with CR LF line ends";
    EXPECT_EQ(readFileBytes(dir.file("nebulae.txt")), c.file);
  }
}

struct MeasuredRun {
  int status = -1;
  std::string output;
  long peakKiB = 0;  // the child's peak resident memory
  std::chrono::steady_clock::duration elapsed{};
};

MeasuredRun runMeasured(const std::string& directory, const std::vector<std::string>& arguments) {
  MeasuredRun run;
  const auto start = std::chrono::steady_clock::now();
  const StartedProcess process = startQuorvexBinary(directory, "", arguments);
  char buffer[4096];
  for (ssize_t n; (n = ::read(process.outputFd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(process.outputFd);
  int status = 0;
  rusage usage{};
  while (::wait4(process.pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.elapsed = std::chrono::steady_clock::now() - start;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peakKiB = usage.ru_maxrss;
  return run;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The run reads the name file through a small buffer, only as far as the 58
// names need: a 200 MB file costs no memory and no time. (Under the address
// sanitizer, whose shadow memory alone passes 8 MiB, only the comparison with
// a small file holds.)
TEST(NameFileRun, HugeSparseFileIsReadOnlyAsFarAsTheNamesNeed) {
  const std::string names = namesWithLineEnds({"\n"});
  ScratchDirectory small;
  writeFileBytes(small.file("obdata.dat"), sampleUniverse());
  writeFileBytes(small.file("nebulae.txt"), names);
  const MeasuredRun baseline = runMeasured(small.path(), kSeededRun);
  ASSERT_EQ(baseline.status, 0) << baseline.output;

  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  writeFileBytes(dir.file("nebulae.txt"), names);
  constexpr off_t kHugeSize = 200 * 1024 * 1024;
  ASSERT_EQ(::truncate(dir.file("nebulae.txt").c_str(), kHugeSize), 0);
  const MeasuredRun huge = runMeasured(dir.path(), kSeededRun);

  ASSERT_EQ(huge.status, 0) << huge.output;
  EXPECT_EQ(huge.output, baseline.output);
  EXPECT_TRUE(readFileBytes(dir.file("obdata.dat")) == readFileBytes(small.file("obdata.dat")));
  EXPECT_LT(huge.peakKiB, baseline.peakKiB + 1024)
      << "peak resident memory in KiB, against " << baseline.peakKiB << " KiB with the same names in a small file";
  if (!kSanitized) {
    EXPECT_LT(huge.peakKiB, 8 * 1024) << "peak resident memory in KiB";
  }
  EXPECT_LT(huge.elapsed, std::chrono::seconds(kSanitized ? 20 : 5));
  struct stat after {};
  ASSERT_EQ(::stat(dir.file("nebulae.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_size, kHugeSize);
  EXPECT_LT(after.st_blocks * 512, 1024 * 1024) << "the sparse file was filled in";
}

// Files whose names lie beyond the first MiB: one without any separator
// (1 GiB, sparse) and one whose first item is 64 MiB long. Reading stops at
// the bound, so memory and time stay those of a small file, and the failure
// names the file and the bound.
TEST(NameFileRun, ReadingStopsAtTheFirstMiBWhateverTheItems) {
  ScratchDirectory small;
  writeFileBytes(small.file("obdata.dat"), sampleUniverse());
  writeFileBytes(small.file("nebulae.txt"), namesWithLineEnds({"\n"}));
  const MeasuredRun baseline = runMeasured(small.path(), kSeededRun);
  ASSERT_EQ(baseline.status, 0) << baseline.output;

  struct Case {
    const char* name;
    void (*write)(const std::string& path);
    std::string message;
  };
  const std::vector<Case> cases = {
      {"1 GiB without a separator",
       [](const std::string& path) {
         writeFileBytes(path, "");
         ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 30), 0);
       },
       "Input past end of file (reading nebulae.txt): only its first 1 MiB is read, and it holds no name for "
       "nebula 2 of 58"},
      {"a 64 MiB first item",
       [](const std::string& path) {
         // Written a MiB at a time: the child forked from this process would
         // otherwise start with the whole text in its memory (under the
         // sanitizer, freed memory stays resident a while).
         std::ofstream out(path, std::ios::binary);
         const std::string mib(std::size_t{1} << 20, 'x');
         for (int i = 0; i < 64; ++i) out << mib;
         out << commaFile(twoCharacterNames(), "");
       },
       "Input past end of file (reading nebulae.txt): only its first 1 MiB is read, and it holds no name for "
       "nebula 2 of 58"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    const std::string original = sampleUniverse();
    writeFileBytes(dir.file("obdata.dat"), original);
    c.write(dir.file("nebulae.txt"));
    const MeasuredRun run = runMeasured(dir.path(), kSeededRun);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_TRUE(readFileBytes(dir.file("obdata.dat")) == original) << "obdata.dat changed";
    EXPECT_LT(run.peakKiB, baseline.peakKiB + 4096)
        << "peak resident memory in KiB, against " << baseline.peakKiB << " KiB for a small file";
    EXPECT_LT(run.elapsed, 5 * baseline.elapsed + std::chrono::milliseconds(kSanitized ? 2000 : 500))
        << "against " << std::chrono::duration_cast<std::chrono::milliseconds>(baseline.elapsed).count()
        << " ms for a small file";
  }
}

// A name that the bound ends early is used as it is, and the run says so,
// naming the file and the nebula; a name the bound falls right behind is
// whole, and the run says nothing.
TEST(NameFileRun, NameEndedByTheBoundIsReported) {
  std::vector<std::string> names = twoCharacterNames();
  names.pop_back();
  const std::string first57 = commaFile(names, "");
  constexpr std::size_t kBound = std::size_t{1} << 20;
  const std::string warning =
      "Enjoy!\r\n\r\nnebulae.txt is read only to its first 1 MiB: the name of nebula 58, \"Zeta\", may be cut short "
      "there\r\n";
  const struct {
    const char* label;
    std::string file;
    bool warned;
  } cases[] = {
      // The 58th item: "Zeta", then NUL bytes (dropped) past the bound, then more.
      {"the bound inside the 58th item",
       first57 + "Zeta" + std::string(kBound - first57.size() - 4 + 10, '\0') + "Omega\r\n", true},
      // NUL bytes, then "Zeta" ending at the bound.
      {"a file of exactly 1 MiB", first57 + std::string(kBound - first57.size() - 4, '\0') + "Zeta", false},
      {"a name ending exactly at 1 MiB, a line end behind it",
       first57 + std::string(kBound - first57.size() - 4, '\0') + "Zeta\r\nOmega\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory dir;
    writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
    writeFileBytes(dir.file("nebulae.txt"), c.file);
    const ProcessResult result = runQuorvexBinary(dir.path(), "", kSeededRun);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    if (c.warned) {
      EXPECT_NE(result.output.find(warning), std::string::npos) << result.output;
    } else {
      EXPECT_EQ(result.output.find("may be cut short"), std::string::npos) << result.output;
      EXPECT_EQ(result.output.substr(result.output.size() - 10), "Enjoy!\r\n\r\n") << result.output;
    }
    const RecordCensus census = censusOf(readFileBytes(dir.file("obdata.dat")), false);
    EXPECT_GT(census.nebulaNames.count("Zeta"), 0u);
    EXPECT_EQ(census.nebulaNames.count("ZetaOmega"), 0u);
  }
}

}  // namespace
}  // namespace quorvex::testing
