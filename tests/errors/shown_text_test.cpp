// Text from outside shown safely: the escapes themselves, and the real
// binary given hostile directory names, picture paths and names, with no
// raw control byte reaching standard output or standard error.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "errors/shown_text.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

TEST(ShownText, EscapesWhatATerminalWouldActOn) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"printable ASCII passes", "logs/run 1.json", "logs/run 1.json"},
      {"line ends and tab by letter", "a\nb\r\tc", "a\\nb\\r\\tc"},
      {"other C0 controls in hex", std::string("\x1b[2J\x01\0", 6), "\\x1b[2J\\x01\\x00"},
      {"DEL", "x\x7fy", "x\\x7fy"},
      {"the backslash itself", "a\\n", "a\\\\n"},
      {"valid UTF-8 passes", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8c\x8c",
       "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8c\x8c"},
      {"a C1 control as UTF-8",
       "a\xc2\x9b"
       "31m",
       "a\\xc2\\x9b31m"},
      {"a lone C1 byte",
       "a\x9b"
       "31m",
       "a\\x9b31m"},
      {"invalid bytes one by one", "\xff\xfe", "\\xff\\xfe"},
      {"a cut sequence", "ab\xe2\x82", "ab\\xe2\\x82"},
      {"an overlong form", "\xc0\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(shownText(c.text), c.shown) << c.name;
}

// The first raw byte in `text` that a terminal would act on, other than the
// line ends of the program's own lines; empty when there is none.
std::string rawControlIn(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n' || (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) continue;
    if (byte < 0x20 || byte == 0x7f) return "byte " + std::to_string(byte) + " at " + std::to_string(i);
    if (byte >= 0x80 && shownText(text.substr(i, 4)).rfind("\\x", 0) == 0) {
      return "byte " + std::to_string(byte) + " at " + std::to_string(i);
    }
  }
  return {};
}

// A line that a hostile name would forge.
const std::string kForged = "Done with creation.  Achieved complexity factor: 9999";

TEST(ShownText, HostileTextsNeverReachTheScreenRaw) {
  const std::vector<std::pair<const char*, std::string>> hostile = {
      {"a newline and a forged line", "g\n" + kForged},
      {"an escape sequence", "g\x1b[2J\x1b]0;owned\x07"},
      {"DEL and a carriage return", "g\x7f\r" + kForged},
      {"a C1 control",
       "g\xc2\x9b"
       "31m"},
      {"invalid UTF-8", "g\xff\xfe\x9b"},
  };
  struct Use {
    const char* name;
    // The arguments for a hostile text; the directory `dir` holds a universe.
    std::vector<std::string> (*arguments)(const ScratchDirectory& dir, const std::string& text);
    bool fails = true;
    std::size_t shownCharacters = std::string::npos;  // how much of the text the message can show
  };
  const std::vector<Use> uses = {
      {"an existing -C directory without obdata.dat",
       [](const ScratchDirectory& dir, const std::string& text) {
         std::filesystem::create_directory(dir.file(text));
         return std::vector<std::string>{"-C", dir.file(text), "-c", "250", "--coordinates=none"};
       }},
      {"a missing -C directory",
       [](const ScratchDirectory& dir, const std::string& text) {
         return std::vector<std::string>{"-C", dir.file("missing/" + text)};
       }},
      {"an --svg path in a missing directory",
       [](const ScratchDirectory&, const std::string& text) {
         return std::vector<std::string>{"--svg=missing/" + text + ".svg", "-c", "250", "--coordinates=none"};
       }},
      {"an unknown option",
       [](const ScratchDirectory&, const std::string& text) { return std::vector<std::string>{"--" + text}; }},
      // The 58th name, quoted so that it keeps its line ends, is ended by the
      // read limit of nebulae.txt: the warning shows it.
      {"a name in nebulae.txt",
       [](const ScratchDirectory& dir, const std::string& text) {
         std::string file;
         for (int n = 1; n < 58; ++n) file += "Name " + std::to_string(n) + ",";
         file += "\"" + text.substr(0, 40) + std::string(std::size_t{1} << 20, '\0') + "\"";
         writeFileBytes(dir.file("nebulae.txt"), file);
         return std::vector<std::string>{"--seed=1", "-c", "250", "--coordinates=none"};
       },
       false, 40},
  };
  for (const Use& use : uses) {
    for (const auto& [textName, text] : hostile) {
      SCOPED_TRACE(std::string(use.name) + ": " + textName);
      ScratchDirectory dir;
      writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
      LaunchOptions options;
      options.arguments = use.arguments(dir, text);
      const LaunchResult result = launchQuorvex(dir.path(), options);
      EXPECT_EQ(result.exitStatus != 0, use.fails) << result.out << result.err;
      EXPECT_EQ(rawControlIn(result.out), "") << result.out;
      EXPECT_EQ(rawControlIn(result.err), "") << result.err;
      EXPECT_NE((result.out + result.err).find(shownText(text.substr(0, use.shownCharacters))), std::string::npos)
          << "the text is not named:\n"
          << result.out << result.err;
      for (const std::string& line : splitLines(result.out + result.err, "\n")) {
        EXPECT_NE(line.rfind(kForged, 0), 0u) << "a forged line:\n" << result.out << result.err;
      }
    }
  }
}

}  // namespace
}  // namespace quorvex::testing
