// Text between the game's bytes and the outputs' formats: code page 437 as
// UTF-8 against the C library's own converter, and XML references.

#include "gamefile/text_encoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace quorvex::testing {
namespace {

TEST(Cp437, HighHalfMatchesTheSystemsConverter) {
  iconv_t converter = iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "the C library has no CP437 converter";
  for (int byte = 128; byte <= 255; ++byte) {
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* inPointer = in;
    char* outPointer = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    ASSERT_NE(iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft), static_cast<std::size_t>(-1)) << byte;
    EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(byte))), std::string(out, sizeof out - outLeft)) << byte;
  }
  iconv_close(converter);
}

TEST(Cp437, LowBytesAreTheSymbolsTheGameShows) {
  EXPECT_EQ(cp437ToUtf8("Plain ASCII 0-9 ~"), "Plain ASCII 0-9 ~");
  EXPECT_EQ(cp437ToUtf8(std::string(1, '\0')), " ");
  EXPECT_EQ(cp437ToUtf8("\x01\x7F"), "\xE2\x98\xBA\xE2\x8C\x82");  // the smiling face and the house
  EXPECT_EQ(cp437ToUtf8("\x1f\x1b"), "\xE2\x96\xBC\xE2\x86\x90");  // the triangle and the left arrow
}

TEST(EscapeXml, WritesTheFiveSpecialCharactersAsReferences) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"plain", "plain"},
      {"a & b", "a &amp; b"},
      {"<script>", "&lt;script&gt;"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it&apos;s"},
      {"&amp;", "&amp;amp;"},  // already a reference: escaped again, so it shows as written
      {"\xE2\x98\xBA", "\xE2\x98\xBA"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeXml(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace quorvex::testing
