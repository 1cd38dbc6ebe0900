/*
 * Runs a number entry field one key at a time. readNumber keeps the digits and the sign as its own
 * state and redraws the screen to match: wipe steps back over what was drawn, and printLine, given
 * a trailing ";", writes without leaving the line.
 */
#include "console/console.h"

#include "errors/run_failure.h"

namespace quorvex {
namespace {

constexpr char kBackspace = 8;
constexpr char kEnter = 13;

void wipe(ConsoleDevice& console, int position) {
  for (int i = 0; i < position; ++i) {
    printLine(console, "\b;");
    printLine(console, " ;");
    printLine(console, "\b;");
  }
}

}  // namespace

void printLine(ConsoleDevice& console, std::string_view text) {
  std::string shown;
  if (!text.empty() && text.back() == ';') {
    shown = text.substr(0, text.size() - 1);
  } else {
    shown = std::string(text) + "\r\n";
  }
  // The line end is added before this cut, so a text with a "$" loses it too: "ab$c" shows just
  // "ab".
  console.write(std::string_view(shown).substr(0, shown.find('$')));
}

int readKey(ConsoleDevice& console) {
  const int key = console.readByte();
  if (key < 0) throw RunFailure(kInputPastEnd, "reading the keyboard");
  return key;
}

std::int16_t readNumber(ConsoleDevice& console, std::int16_t min, std::int16_t max) {
  // The field holds the digits of max and one sign position.
  const int fieldLimit = static_cast<int>(std::to_string(max < 0 ? -max : max).size()) + 1;
  std::string typed;
  // One more than the digits typed, as it counts the sign's column too: wiping `position` columns
  // clears digits and sign together. The column left of the cursor on entry is therefore taken for
  // the sign.
  int position = 1;
  int sign = 1;
  for (;;) {
    const int key = readKey(console);
    if (key == kBackspace) {
      if (position == 1) continue;
      typed.pop_back();
      --position;
      wipe(console, 1);
    } else if (key == kEnter || key == kClearFieldKey) {
      // At most four digits are ever typed, so the value fits easily.
      const long value = (typed.empty() ? 0L : std::stol(typed)) * sign;
      if (key == kEnter && value >= min && value <= max) {
        printLine(console, "");
        return static_cast<std::int16_t>(value);
      }
      // Clearing an empty field shows nothing.
      if (key == kClearFieldKey && position == 1 && sign == 1) continue;
      wipe(console, position);
      printLine(console, " ;");
      typed.clear();
      position = 1;
      sign = 1;
    } else if (key == '-') {
      if (min >= 0) continue;
      sign = -sign;
      wipe(console, position);
      printLine(console, sign < 0 ? "-;" : " ;");
      if (!typed.empty()) printLine(console, typed + ";");
    } else if (key >= '0' && key <= '9') {
      // With max 150 the limit is 4: three digits take position from 1 to 4, and a fourth is
      // ignored.
      if (position == fieldLimit) continue;
      typed += static_cast<char>(key);
      ++position;
      printLine(console, std::string(1, static_cast<char>(key)) + ";");
    }
  }
}

}  // namespace quorvex
