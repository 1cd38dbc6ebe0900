// The name source: items of nebulae.txt, their cut to the name length, and
// the built-in list.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "errors/run_failure.h"
#include "gamefile/name_record.h"
#include "nebulae/nebula_names.h"
#include "platform/system.h"
#include "support/test_support.h"
#include "universe/universe_grid.h"

namespace quorvex {
namespace {

using namespace std::string_literals;

// `count` names "Name 1", "Name 2", ..., each on its own line.
std::string numberedLines(int count, const std::string& lineEnd = "\r\n") {
  std::string file;
  for (int i = 1; i <= count; ++i) file += "Name " + std::to_string(i) + lineEnd;
  return file;
}

std::vector<std::string> numberedNames(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back("Name " + std::to_string(i));
  return names;
}

const std::string kForty = "Andromeda Nebulae Of The Great Outer Rim";
const std::string kFortyOne = "Orion Spur Nebula of the Southern Marches";
const std::string kFortyFive = "The Very Long Nebula Name Beyond All Measure!";

struct ReaderCase {
  const char* label;
  std::string file;
  std::size_t maxLength;
  // The names, after which the file has no item left.
  std::vector<std::string> names;
};

std::vector<ReaderCase> readerCases() {
  return {
      {"one name per line", "Alpha\r\nBeta\r\nGamma\r\n", 41, {"Alpha", "Beta", "Gamma"}},
      {"blanks around a line are not part of the name", "   Alpha   \r\n  Beta\r\n", 41, {"Alpha", "Beta"}},
      {"two names on a line, comma and blank", "Alpha, Beta\r\nGamma\r\n", 41, {"Alpha", "Beta", "Gamma"}},
      {"two commas in a row give an empty name", "Alpha,,Beta", 41, {"Alpha", "", "Beta"}},
      {"quoted item keeps its comma", "\"Smith, Jones\"\r\nNext\r\n", 41, {"Smith, Jones", "Next"}},
      {"quoted item, comma, plain name", "\"Alpha, Beta\",Gamma\r\nDelta\r\n", 41, {"Alpha, Beta", "Gamma", "Delta"}},
      {"blanks after the closing quote are skipped", "\"Alpha\"   , Beta\r\n", 41, {"Alpha", "Beta"}},
      {"quoted item keeps leading blanks, the cut drops trailing ones",
       "\"  Alpha  \"\r\nBeta\r\n",
       41,
       {"  Alpha", "Beta"}},
      {"quoted item keeps its line ends", "\"Two\r\nLines\"\r\nNext\r\n", 41, {"Two\r\nLines", "Next"}},
      {"text after the closing quote begins the next item", "\"Alpha\"Beta,Gamma", 41, {"Alpha", "Beta", "Gamma"}},
      {"LF line ends", "Alpha\nBeta\nGamma,Delta\n", 41, {"Alpha", "Beta", "Gamma", "Delta"}},
      {"a CR alone ends an item", "Alpha\rBeta\r", 41, {"Alpha", "Beta"}},
      {"LF CR is one line end", "Alpha\n\rBeta\n\r", 41, {"Alpha", "Beta"}},
      {"CR LF, LF, CR and LF CR mixed",
       "Alpha\r\nBeta\nGamma\rDelta\n\rEpsilon",
       41,
       {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}},
      {"two LFs are two line ends", "Alpha\n\nBeta\n", 41, {"Alpha", "", "Beta"}},
      {"LF LF CR is two line ends", "Alpha\n\n\rBeta", 41, {"Alpha", "", "Beta"}},
      {"CR LF CR is two line ends", "Alpha\r\n\rBeta", 41, {"Alpha", "", "Beta"}},
      {"LF CR LF is two line ends", "Alpha\n\r\nBeta", 41, {"Alpha", "", "Beta"}},
      {"a quoted item followed by LF", "\"Smith, Jones\"\nNext\n", 41, {"Smith, Jones", "Next"}},
      {"a quoted item followed by blanks and LF CR", "\"Alpha\"  \n\rBeta", 41, {"Alpha", "Beta"}},
      {"a quoted item keeps its LFs", "\"Two\nLines\"\nNext", 41, {"Two\nLines", "Next"}},
      {"blanks before LF are not part of the name", "Alpha  \n  Beta\n", 41, {"Alpha", "Beta"}},
      {"an empty line is an empty name", "Alpha\r\n\r\nBeta\r\n", 41, {"Alpha", "", "Beta"}},
      {"1A ends the file even with text after it", "Alpha\r\nBeta\x1aGamma\r\nDelta\r\n", 41, {"Alpha", "Beta"}},
      {"1A at the start of an item is the end", "Alpha\r\n\x1a\r\nBeta\r\n", 41, {"Alpha"}},
      {"1A inside quotes ends the file", "\"Alpha\x1a, Beta\"\r\nGamma", 41, {"Alpha"}},
      {"NUL bytes are dropped", "Al\0pha\r\n\"Be\0ta\"\r\n\0\r\n"s, 41, {"Alpha", "Beta", ""}},
      {"leading tabs are not part of a name", "\t\tAlpha\r\n \t Beta\r\n", 41, {"Alpha", "Beta"}},
      {"a tab before a quote makes the item plain", "\t\"Alpha, Beta\"\r\n", 41, {"\"Alpha", "Beta\""}},
      {"trailing tabs stay, trailing blanks go", "Alpha\t\t\r\nBeta\t \r\n", 41, {"Alpha\t\t", "Beta\t"}},
      {"a tab at the end of the file is an empty name", "Alpha\r\n \t ", 41, {"Alpha", ""}},
      {"blanks at the end of the file are no item", "Alpha\r\n    ", 41, {"Alpha"}},
      {"bytes 128..255 pass unchanged",
       "\x80\xe9t\xe9\xff\r\n\"\x81\xb0, \xdb\"\r\n",
       41,
       {"\x80\xe9t\xe9\xff", "\x81\xb0, \xdb"}},
      {"a 40-character name is cut to 35 with coordinates",
       kForty + "\r\nNext\r\n",
       35,
       {"Andromeda Nebulae Of The Great Oute", "Next"}},
      {"a 40-character name stays whole without coordinates", kForty + "\r\nNext\r\n", 41, {kForty, "Next"}},
      {"a 41-character name stays whole without coordinates", kFortyOne + "\r\n", 41, {kFortyOne}},
      {"a 45-character name is cut to 41", kFortyFive + "\r\n", 41, {"The Very Long Nebula Name Beyond All Meas"}},
      {"a quoted name is cut the same way",
       "\"" + kFortyOne + ", more\"\r\n",
       35,
       {"Orion Spur Nebula of the Southern M"}},
      {"a cut that ends in blanks loses them", std::string(33, 'x') + "  tail end\r\n", 35, {std::string(33, 'x')}},
      {"an unclosed quote runs to the end of the file",
       "Alpha\r\n\"Open, still\r\nopen  ",
       41,
       {"Alpha", "Open, still\r\nopen"}},
      {"the last item needs no line end", "Alpha\r\nBeta", 41, {"Alpha", "Beta"}},
      {"57 names with CR LF: nothing for the 58th", numberedLines(57), 41, numberedNames(57)},
      {"57 names with LF: nothing for the 58th", numberedLines(57, "\n"), 41, numberedNames(57)},
  };
}

TEST(NebulaNameFile, ItemsGiveTheNamesInOrder) {
  for (const ReaderCase& c : readerCases()) {
    SCOPED_TRACE(c.label);
    NebulaNameSource source;
    source.useNameFile = true;
    source.file = std::make_unique<StringByteSource>(c.file);
    source.place = "reading nebulae.txt";
    source.maxLength = c.maxLength;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.names.size(); ++i) names.push_back(nextNebulaName(source));
    EXPECT_EQ(names, c.names);
    try {
      const std::string extra = nextNebulaName(source);
      ADD_FAILURE() << "an item past the end: \"" << extra << "\"";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.text(), "Input past end of file");
      EXPECT_EQ(failure.place(), "reading nebulae.txt");
      EXPECT_STREQ(failure.what(), "Input past end of file (reading nebulae.txt)");
    }
  }
}

TEST(NebulaNameFile, OneMoreEmptyLineGivesTheFiftyEighthNameEmpty) {
  NebulaNameSource source;
  source.useNameFile = true;
  source.file = std::make_unique<StringByteSource>(numberedLines(57) + "\r\n");
  for (int n = 1; n <= 57; ++n) ASSERT_EQ(nextNebulaName(source), "Name " + std::to_string(n));
  EXPECT_EQ(nextNebulaName(source), "");
  EXPECT_THROW(nextNebulaName(source), RunFailure);
}

TEST(NebulaNameFile, FiftyEightLinesAreReadOneItemPerCall) {
  // Items after the 58th are never read; the position stops right after the 58th line.
  for (const std::string lineEnd : {"\r\n", "\n", "\r", "\n\r"}) {
    SCOPED_TRACE(::testing::PrintToString(lineEnd));
    auto file = std::make_unique<StringByteSource>(numberedLines(58, lineEnd) + "Never read" + lineEnd);
    StringByteSource& bytes = *file;
    NebulaNameSource source;
    source.useNameFile = true;
    source.file = std::move(file);
    for (int n = 1; n <= 58; ++n) ASSERT_EQ(nextNebulaName(source), "Name " + std::to_string(n));
    EXPECT_EQ(bytes.taken(), numberedLines(58, lineEnd).size());
  }
}

TEST(NebulaNameFile, ReadNameItemKeepsQuotedBlanksAndStepsPastSeparators) {
  // The item itself, before the cut: quoted blanks at both ends belong to it.
  StringByteSource file("\"  Alpha  \"  ,Beta  \r\n  ");
  EXPECT_EQ(readNameItem(file), std::optional<std::string>("  Alpha  "));
  EXPECT_EQ(file.taken(), 14u);  // past the blanks and the comma
  EXPECT_EQ(readNameItem(file), std::optional<std::string>("Beta"));
  EXPECT_EQ(file.taken(), 22u);  // past CR LF
  EXPECT_EQ(readNameItem(file), std::nullopt);
  EXPECT_EQ(readNameItem(file), std::nullopt);
}

// `size` bytes of `fill` made as they are read, then a comma and "Next".
class LongItemSource : public ByteSource {
 public:
  LongItemSource(std::size_t size, char fill) : size_(size), fill_(fill) {}
  int peek() override {
    if (at_ < size_) return static_cast<unsigned char>(fill_);
    constexpr std::string_view kTail = ",Next";
    return at_ - size_ < kTail.size() ? kTail[at_ - size_] : kEnd;
  }
  void take() override { ++at_; }

 private:
  std::size_t size_;
  char fill_;
  std::size_t at_ = 0;
};

// A long item is cut as it is read: 64 MiB cost what its kept characters
// cost, and the item after it is read as before.
TEST(NebulaNameFile, LongItemIsCutAsItIsRead) {
  for (const char fill : {'x', ' '}) {
    LongItemSource file(std::size_t{64} << 20, fill);
    const std::optional<std::string> item = readNameItem(file, 35);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(*item, fill == 'x' ? std::string(35, 'x') : std::string());
    EXPECT_LT(item->capacity(), 1024u);
    EXPECT_EQ(readNameItem(file), std::optional<std::string>("Next"));
  }
  // Blanks at the start are no part of the item, so they do not count.
  StringByteSource blanks("  \t  Alpha Beta,");
  EXPECT_EQ(readNameItem(blanks, 7), std::optional<std::string>("Alpha B"));
  // A quoted item keeps its blanks, and is cut the same way.
  StringByteSource quoted("\"  Alpha Beta\",");
  EXPECT_EQ(readNameItem(quoted, 7), std::optional<std::string>("  Alpha"));
}

TEST(NebulaNameFile, EmptyFileHasNoItem) {
  for (const char* bytes : {"", "\x1a", "   ", "  \x1a Alpha"}) {
    StringByteSource file(bytes);
    EXPECT_EQ(readNameItem(file), std::nullopt) << ::testing::PrintToString(bytes);
  }
}

// The read limit of a real file, set to a few bytes here, and whether it
// cut a name short: only a name still open at the bound whose next byte
// would have gone on with it. A name the bound falls right after (the file
// ends there, or a separator or closing quote follows) is whole.
TEST(NebulaNameFile, TheBoundCutsANameShortOnlyWhenTheNameGoesOnBehindIt) {
  struct Case {
    const char* label;
    std::string file;
    std::uint64_t limit;
    std::vector<std::string> names;  // read before the bound ends the file
    std::size_t cutShortNebula;      // 0 when none is reported
  };
  const std::vector<Case> cases = {
      {"the file ends at the bound", "Alpha,Zeta", 10, {"Alpha", "Zeta"}, 0},
      {"a line end right behind the bound", "Alpha,Zeta\r\nOmega\r\n", 10, {"Alpha", "Zeta"}, 0},
      {"an LF right behind the bound", "Alpha,Zeta\nOmega", 10, {"Alpha", "Zeta"}, 0},
      {"a comma right behind the bound", "Alpha,Zeta,Omega", 10, {"Alpha", "Zeta"}, 0},
      {"1A right behind the bound", "Alpha,Zeta\x1aOmega", 10, {"Alpha", "Zeta"}, 0},
      {"the bound between CR and LF", "Alpha,Zeta\r\nOmega", 11, {"Alpha", "Zeta"}, 0},
      {"the bound after the separator", "Alpha,Zeta,Omega", 11, {"Alpha", "Zeta"}, 0},
      {"a closing quote right behind the bound", "Alpha,\"Zeta\"\r\n", 11, {"Alpha", "Zeta"}, 0},
      {"the bound inside a name", "Alpha,Zetana\r\n", 10, {"Alpha", "Zeta"}, 2},
      {"the bound inside the first name", "Alphabet,Zeta", 5, {"Alpha"}, 1},
      {"a blank behind the bound may go on", "Alpha,Zeta Nova", 10, {"Alpha", "Zeta"}, 2},
      {"blanks at the bound may go on", "Alpha,Zeta  Nova", 12, {"Alpha", "Zeta"}, 2},
      {"a comma behind the bound inside quotes", "Alpha,\"Zeta, Nova\"", 11, {"Alpha", "Zeta"}, 2},
      {"a line end behind the bound inside quotes", "Alpha,\"Zeta\r\nNova\"", 11, {"Alpha", "Zeta"}, 2},
      {"a name of full length is no warning", "Alpha,Zetanova", 12, {"Alpha", "Zetano"}, 0},
  };
  quorvex::testing::ScratchDirectory dir;
  SystemFileSystem fs;
  int directory = -1;
  bool readable = false;
  ASSERT_EQ(fs.openDirectory(kCurrentDirectoryAt, dir.path(), directory, readable), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    quorvex::testing::writeFileBytes(dir.file("nebulae.txt"), c.file);
    int fd = -1;
    ASSERT_EQ(fs.openFile(directory, "nebulae.txt", O_RDONLY, fd), 0);
    NebulaNameSource source;
    source.useNameFile = true;
    source.file = std::make_unique<FileByteSource>(fs, fd, "reading nebulae.txt", c.limit);
    source.maxLength = 6;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.names.size(); ++i) names.push_back(nextNebulaName(source));
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(source.cutShortNebula, c.cutShortNebula);
    EXPECT_EQ(source.cutShortName, c.cutShortNebula == 0 ? "" : c.names[c.cutShortNebula - 1]);
    EXPECT_THROW(nextNebulaName(source), RunFailure);
  }
  fs.release(directory);
}

// What a run needs of the built-in list, whatever names it holds: 58 of
// them, told apart, each whole in a record with coordinates (so neither
// mode cuts one), none empty or blank-edged, and none holding a text the
// nebulae may not overwrite.
TEST(BuiltInNebulaNames, FiftyEightDistinctNamesThatFitARecordAndProtectNothing) {
  ASSERT_EQ(builtInNebulaNames.size(), static_cast<std::size_t>(kNebulaCount));
  std::set<std::string_view> distinct(builtInNebulaNames.begin(), builtInNebulaNames.end());
  EXPECT_EQ(distinct.size(), builtInNebulaNames.size());
  const std::size_t shortest = std::min(nameCharacters(kCoordinatesBefore), nameCharacters(kCoordinatesAfter));
  for (const std::string_view name : builtInNebulaNames) {
    SCOPED_TRACE(std::string(name));
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), shortest);
    EXPECT_NE(name.front(), ' ');
    EXPECT_NE(name.back(), ' ');
    EXPECT_EQ(name.find(kFederationName), std::string_view::npos);
    EXPECT_EQ(name.find(kFerrengiName), std::string_view::npos);
  }
}

// Without a name file the run takes the built-in names in their order, whole
// in either record length.
TEST(BuiltInNebulaNames, AreTakenInOrderAndUncut) {
  for (const std::size_t maxLength : {nameCharacters(kCoordinatesAfter), nameCharacters(kNoCoordinates)}) {
    NebulaNameSource source;  // no name file: the built-in list
    source.maxLength = maxLength;
    for (const std::string_view expected : builtInNebulaNames) EXPECT_EQ(nextNebulaName(source), expected);
  }
}

}  // namespace
}  // namespace quorvex
