// Text as a JSON string literal: what a JSON reader must get back.

#include "output/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex::testing {
namespace {

TEST(JsonString, EscapesQuotesBackslashesAndControlBytes) {
  const struct {
    std::string text;
    std::string literal;
  } cases[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash \\u0041", "\"back\\\\slash \\\\u0041\""},
      {"tab\tnewline\n", "\"tab\\u0009newline\\u000a\""},
      {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
      {"bell\x07 esc\x1b del\x7f", "\"bell\\u0007 esc\\u001b del\\u007f\""},
      {"</script>", "\"</script>\""},
      {"\xE2\x98\xBA UTF-8 \xC3\xA9", "\"\xE2\x98\xBA UTF-8 \xC3\xA9\""},  // UTF-8 passes as it is
  };
  for (const auto& c : cases) EXPECT_EQ(jsonString(c.text), c.literal) << c.text;
}

}  // namespace
}  // namespace quorvex::testing
