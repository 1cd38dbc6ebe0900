// The name record: storing a text, the text in each coordinate mode and the
// coordinate text of a cell. Reading the nebula back out of a record is tested with the check
// (universe_check_test).

#include "gamefile/name_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "universe/universe_grid.h"

namespace quorvex::testing {
namespace {

using namespace std::string_literals;

TEST(NameRecord, WritingBlankFillsTheRest) {
  struct Case {
    std::string text;
    std::string expected;  // all 42 bytes
  };
  const std::string nineteen = "The Federation 1234";
  const std::string fortyFive(45, 'n');
  const Case cases[] = {
      {std::string(1, '\x13') + nineteen, std::string(1, '\x13') + nineteen + std::string(22, ' ')},
      {"", std::string(42, ' ')},
      {fortyFive, std::string(42, 'n')},  // only the first 42 bytes are kept
      {std::string(42, 'x'), std::string(42, 'x')},
  };
  for (const Case& c : cases) {
    NebulaName record;
    record.fill('#');  // whatever was there before is overwritten
    writeNebulaName(record, c.text);
    EXPECT_EQ(std::string(record.begin(), record.end()), c.expected) << "text of " << c.text.size() << " bytes";
  }
}

struct RecordCase {
  std::string name;
  int mode;
  std::string record;  // length byte first
};

TEST(NameRecord, LengthByteAndTextForEachMode) {
  const std::string name35 = "The Thirty-Five Character Nebula Xy";
  const std::string name41 = "The Forty-One Character Nebula Of The Rim";
  ASSERT_EQ(name35.size(), 35u);
  ASSERT_EQ(name41.size(), 41u);
  const std::vector<RecordCase> cases = {
      {name35, -35, "\x29(D12) " + name35},
      {name35, 35, "\x29" + name35 + " (D12)"},
      {name41, 41, "\x29" + name41},
      {"", 41, "\0"s},
      {"", -35, "\x06(D12) "},
      {"", 35, "\x06 (D12)"},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\" in mode " + std::to_string(c.mode));
    const std::string text = nameRecordText(c.name, c.mode, "(D12)");
    EXPECT_EQ(text, c.record);
    NebulaName record{};
    writeNebulaName(record, text);
    EXPECT_EQ(std::string(record.begin(), record.end()),
              c.record + std::string(kNameRecordSize - c.record.size(), ' '));
  }
  EXPECT_EQ(nameRecordText(kFederationName, kNoCoordinates, "(D12)"), "\x0eThe Federation");
}

TEST(NameRecord, CoordinateText) {
  struct CoordinateCase {
    int x;
    int y;
    const char* text;
  };
  auto model = std::make_unique<UniverseModel>();
  for (const CoordinateCase& c :
       {CoordinateCase{1, 1, "(A01)"}, CoordinateCase{40, 25, "(Y40)"}, CoordinateCase{7, 3, "(C07)"},
        CoordinateCase{12, 4, "(D12)"}, CoordinateCase{9, 25, "(Y09)"}, CoordinateCase{10, 2, "(B10)"}}) {
    model->position[77] = CellPosition{static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y)};
    EXPECT_EQ(coordinateText(*model, 77), c.text) << "cell (" << c.x << ", " << c.y << ")";
  }
}

}  // namespace
}  // namespace quorvex::testing
