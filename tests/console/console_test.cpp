// printLine, readKey and readNumber against an in-memory console: the exact
// bytes shown for each key sequence and the value returned.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "errors/run_failure.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

// Backspace, blank, backspace: wipes one column and leaves the cursor on it.
const std::string kWipe = "\b \b";

// Gives the bytes for wiping `count` columns from right to left. In the number tables the count is
// the digits on screen plus one when the sign column goes too, so a rejected "1801" takes
// wipes(5).
std::string wipes(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += kWipe;
  return text;
}

struct PrintCase {
  const char* name;
  std::string text;
  std::string shown;
};

// A semicolon counts as a continuation mark only as the very last byte; it is then dropped
// together with the CR LF. A dollar ends the text where it stands and suppresses the line end, so
// in "ab;$" the semicolon is no longer last and is shown.
TEST(PrintLine, ShowsTextByTheSemicolonAndDollarRules) {
  const std::vector<PrintCase> cases = {
      {"empty text is a bare line end", "", "\r\n"},
      {"plain text gets CR LF", "Enjoy!", "Enjoy!\r\n"},
      {"lone semicolon shows nothing", ";", ""},
      {"trailing semicolon: no line end", "Add coordinates to nebula names? ;", "Add coordinates to nebula names? "},
      {"only the last semicolon counts", "a;;", "a;"},
      {"inner semicolon is shown", "a;b", "a;b\r\n"},
      {"dollar cuts the text and the line end", "ab$cd", "ab"},
      {"dollar before a trailing semicolon", "ab$cd;", "ab"},
      {"text ending in dollar is not continued", "ab;$", "ab;"},
      {"only the first dollar counts", "x$y$z", "x"},
      {"leading dollar shows nothing", "$abc", ""},
      {"bytes above 127 pass unchanged", "\xb3\xc4\xda;", "\xb3\xc4\xda"},
      {"control bytes pass unchanged", "\b \b;", "\b \b"},
  };
  for (const PrintCase& c : cases) {
    // A new console per case keeps the output and the cursor state of one case out of the next.
    MemoryConsole console;
    printLine(console, c.text);
    EXPECT_EQ(console.output(), c.shown) << c.name;
  }
}

TEST(PrintLine, TracksWhetherTheCursorIsAtALineStart) {
  MemoryConsole console;
  EXPECT_TRUE(console.atLineStart());
  printLine(console, "Closing warps;");
  EXPECT_FALSE(console.atLineStart());
  printLine(console, ";");  // shows nothing, changes nothing
  EXPECT_FALSE(console.atLineStart());
  // Even an empty text writes CR LF, which is what brings the cursor back to a line start.
  printLine(console, "");
  EXPECT_TRUE(console.atLineStart());
}

TEST(ReadKey, ReturnsEveryByteUnshownAndFailsAtTheEndOfInput) {
  // The length is passed because the 0 byte in second place would otherwise end the string after
  // "a".
  const std::string keys("a\0\xff\r\n\x03", 6);
  MemoryConsole console(keys);
  // Where char is signed, 0xff would compare as -1; the cast makes it the 255 that readKey
  // returns.
  for (char expected : keys) EXPECT_EQ(readKey(console), static_cast<unsigned char>(expected));
  EXPECT_EQ(console.output(), "");
  try {
    // All six keys are used up by now, so this seventh read has to throw.
    readKey(console);
    FAIL() << "no failure at the end of the input";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.text(), "Input past end of file");
    // The std::string makes this a comparison of contents rather than of two pointers. what()
    // carries the same text plus the action that failed.
    EXPECT_EQ(std::string(failure.what()), "Input past end of file (reading the keyboard)");
  }
}

// `keys` is a std::string so that it can hold 0 bytes; such cases pass an explicit length. `shown`
// includes the wiping bytes, not just what is left on screen.
struct NumberCase {
  const char* name;
  std::int16_t min;
  std::int16_t max;
  std::string keys;
  std::string shown;
  std::int16_t value;
};

// The field is as wide as its longest bound has digits: four for 5 to 1800, one for -5 to 5. In
// front of it lies a sign column that is taken to be on screen already, so a first try writes no
// blank there. A rejected entry wipes digits and sign column, then writes a new blank: "4" and
// Enter below a minimum of 5 gives "4", wipes(2), " ". An empty field counts as 0, which is
// accepted only if 0 is in range.
TEST(ReadNumber, EditsTheFieldKeyByKey) {
  const std::vector<NumberCase> cases = {
      {"digits then Enter", 5, 1800, "250\r", "250\r\n", 250},
      {"fifth digit ignored, field full", 5, 1800, "12345\r", "1234\r\n", 1234},
      {"lower bound", 5, 1800, "5\r", "5\r\n", 5},
      {"upper bound", 5, 1800, "1800\r", "1800\r\n", 1800},
      {"leading zeros kept on screen", 5, 1800, "0005\r", "0005\r\n", 5},
      {"leading zero before 250", 5, 1800, "0250\r", "0250\r\n", 250},
      {"Enter on an empty field wipes the sign column", 5, 1800, "\r250\r", wipes(1) + " 250\r\n", 250},
      {"below min wipes digit and sign column", 5, 1800, "4\r250\r", "4" + wipes(2) + " 250\r\n", 250},
      {"above max wipes four digits", 5, 1800, "1801\r1800\r", "1801" + wipes(5) + " 1800\r\n", 1800},
      {"all zeros evaluate to 0", 5, 1800, "0000\r9\r", "0000" + wipes(5) + " 9\r\n", 9},
      {"backspace on an empty field does nothing", 5, 1800, "\b\b25\b0\r", "25" + kWipe + "0\r\n", 20},
      {"backspace stops at the field start", 5, 1800, "1234\b\b\b\b\b6\r", "1234" + wipes(4) + "6\r\n", 6},
      {"backspaced field then Enter", 5, 1800, "7\b\r9\r", "7" + kWipe + kWipe + " 9\r\n", 9},
      {"digit after a full field's backspace", 5, 1800, "12345\b9\r", "1234" + kWipe + "9\r\n", 1239},
      {"letters, blank, LF, 0 byte and minus ignored", 5, 1800, std::string("aY -\n\0;$250\r", 12), "250\r\n", 250},
      {"two-byte key: both bytes ignored", 5, 1800, std::string("\0H12\r", 5), "12\r\n", 12},
      {"small field takes one digit", 1, 2, "22\r", "2\r\n", 2},
      {"small field: out of range then full", 1, 2, "3\r22\r", "3" + wipes(2) + " 2\r\n", 2},
      {"small field: zero rejected", 1, 2, "0\r1\r", "0" + wipes(2) + " 1\r\n", 1},
      {"sign on an empty field", -5, 5, "-3\r", kWipe + "-3\r\n", -3},
      {"sign flipped back to blank", -5, 5, "-3-\r", kWipe + "-3" + wipes(2) + " 3\r\n", 3},
      {"sign after the digit redraws it", -5, 5, "4-\r", "4" + wipes(2) + "-4\r\n", -4},
      {"negative lower bound", -5, 5, "-5\r", kWipe + "-5\r\n", -5},
      {"negative field takes one digit", -5, 5, "-55\r", kWipe + "-5\r\n", -5},
      {"below a negative min resets the sign", -5, 5, "-9\r5\r", kWipe + "-9" + wipes(2) + " 5\r\n", 5},
      {"zero in range on an empty field", -5, 5, "\r", "\r\n", 0},
      {"minus zero is zero", -5, 5, "-\r", kWipe + "-\r\n", 0},
      {"backspace keeps the sign", -5, 5, "-4\b2\r", kWipe + "-4" + kWipe + "2\r\n", -2},
      {"field of a negative max", -20, -10, "-15\r", kWipe + "-15\r\n", -15},
  };
  for (const NumberCase& c : cases) {
    // A key after the final Enter must stay unread.
    MemoryConsole console(c.keys + "!");
    // This call must come first, since the two checks below look at what it wrote and what it left
    // unread.
    EXPECT_EQ(readNumber(console, c.min, c.max), c.value) << c.name;
    EXPECT_EQ(console.output(), c.shown) << c.name;
    EXPECT_EQ(console.keysLeft(), 1u) << c.name;
  }
}

// A terminal's keyboard also gives key codes that are no byte.
class KeyCodeConsole : public ConsoleDevice {
 public:
  explicit KeyCodeConsole(std::vector<int> keys) : keys_(std::move(keys)) {}
  // Once the keys run out this returns -1 without moving `next_`, so further reads give -1 as
  // well.
  int readByte() override { return next_ < keys_.size() ? keys_[next_++] : -1; }
  void clearScreen() override {}
  void showUnderlineCursor() override {}
  bool isInteractive() const override { return true; }
  const std::string& output() const { return output_; }

 protected:
  // Appends only, so characters that are later wiped stay in the record along with their wiping
  // bytes.
  void writeBytes(std::string_view bytes) override { output_ += bytes; }

 private:
  std::vector<int> keys_;
  // Index of the next unread key; it never passes keys_.size().
  std::size_t next_ = 0;
  std::string output_;
};

// Clearing works like a rejected entry: with "25" typed it wipes two digits and the sign column,
// then writes a blank, hence wipes(3) and " ". A lone minus counts as content and is wiped, while
// an empty field with a blank sign stays untouched.
TEST(ReadNumber, ClearFieldKeyWipesTheFieldAndIgnoredKeysShowNothing) {
  struct Case {
    const char* name;
    std::int16_t min;
    std::int16_t max;
    // Integers rather than a string, because the two special key codes do not fit in a byte.
    std::vector<int> keys;
    std::string shown;
    std::int16_t value;
  };
  const int clear = kClearFieldKey;
  const int ignored = kIgnoredKey;
  const std::vector<Case> cases = {
      {"clear after two digits", 5, 1800, {'2', '5', clear, '9', '\r'}, "25" + wipes(3) + " 9\r\n", 9},
      {"clear on an empty field shows nothing", 5, 1800, {clear, clear, '7', '\r'}, "7\r\n", 7},
      {"clear resets the sign", -5, 5, {'-', '4', clear, '3', '\r'}, kWipe + "-4" + wipes(2) + " 3\r\n", 3},
      {"clear of a lone sign", -5, 5, {'-', clear, '3', '\r'}, kWipe + "-" + wipes(1) + " 3\r\n", 3},
      {"an escape sequence types nothing", 5, 1800, {'2', '5', ignored, '\r'}, "25\r\n", 25},
  };
  for (const Case& c : cases) {
    KeyCodeConsole console(c.keys);
    EXPECT_EQ(readNumber(console, c.min, c.max), c.value) << c.name;
    EXPECT_EQ(console.output(), c.shown) << c.name;
  }
}

TEST(ReadNumber, EndOfInputInsideTheFieldFails) {
  // The input ends before any key, after digits without Enter, right after a rejected 4, and
  // inside the second try that follows a rejected 1801. The elements are C strings, so the loop
  // variable is a string built from each.
  for (const std::string keys : {"", "25", "4\r", "1801\r18"}) {
    MemoryConsole console(keys);
    try {
      readNumber(console, 5, 1800);
      // Unlike FAIL, this does not leave the test, so the remaining key sequences still run.
      ADD_FAILURE() << "returned for keys \"" << keys << "\"";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.text(), "Input past end of file") << keys;
    }
  }
}

}  // namespace
}  // namespace quorvex::testing
