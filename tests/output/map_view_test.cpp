// The key below the terminal's map: each nebula's name in the colour its
// sectors' labels have, in the order of their numbers, wrapped to the map's
// width.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "gamefile/name_record.h"
#include "output/map_view.h"

namespace quorvex::testing {
namespace {

std::string coloured(int nebula, const std::string& text) {
  return "\x1b[38;5;" + std::to_string(nebulaColour(nebula)) + "m" + text + "\x1b[0m";
}

struct KeyCase {
  const char* what;
  std::vector<std::string> names;  // nebula 1, 2, ... each on sectors 10n and 10n + 1
  std::size_t width;
  std::string expected;
};

TEST(MapKey, NamesEachNebulaInItsColourWithinTheWidth) {
  const std::vector<KeyCase> cases = {
      {"one line", {"Crab", "Orion"}, 80, "Nebulae:  " + coloured(1, "Crab") + "  " + coloured(2, "Orion") + "\n"},
      // "Nebulae:  Crab  Orion" is 21 characters: a width of 20 moves Orion.
      {"wrapped",
       {"Crab", "Orion"},
       20,
       "Nebulae:  " + coloured(1, "Crab") + "\n          " + coloured(2, "Orion") + "\n"},
      {"exactly full", {"Crab", "Orion"}, 21, "Nebulae:  " + coloured(1, "Crab") + "  " + coloured(2, "Orion") + "\n"},
      {"too long for any line", {"A very long name"}, 10, "Nebulae:  " + coloured(1, "A very long name") + "\n"},
      // Code page 437 letters count one character each, shown in UTF-8.
      {"code page 437",
       {"Caf\x82", "Z"},
       19,
       "Nebulae:  " + coloured(1, "Caf\xC3\xA9") + "  " + coloured(2, "Z") + "\n"},
      {"colours repeat after 24", std::vector<std::string>(25, "N"), 1000, ""},
      {"no nebula", {}, 80, ""},
  };
  for (const KeyCase& c : cases) {
    NebulaNameTable names;
    std::array<int, kSectorCount + 1> nebulae{};
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      for (const int s : {10 * n, 10 * n + 1}) {
        const std::string text = c.names[i] + " (A01)";
        writeNebulaName(names[s], std::string(1, static_cast<char>(text.size())) + text);
        nebulae[static_cast<std::size_t>(s)] = n;
      }
    }
    nebulae[0] = static_cast<int>(c.names.size());
    const std::string key = renderMapKey(names, nebulae, c.width);
    if (std::string(c.what) == "colours repeat after 24") {
      EXPECT_NE(key.find(coloured(25, "N")), std::string::npos);
      EXPECT_EQ(nebulaColour(25), nebulaColour(1));
      continue;
    }
    EXPECT_EQ(key, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace quorvex::testing
