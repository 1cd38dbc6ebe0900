#pragma once
// The command line's options, stated once: the parser takes getopt's tables
// from here, and the bash completion is written from here at build time.

#include <getopt.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "universe/universe_grid.h"

namespace quorvex {

// What follows an option.
enum class OptionValue {
  kNone,       // a switch: --check
  kNumber,     // numbers: -c 250, --route=1,500
  kWord,       // one of a few words: --coordinates=after
  kFile,       // a path to a file: --svg=universe.svg
  kDirectory,  // a path to a directory: -C game3
};

// Codes for the options without a short form, past every character.
enum LongOnlyOption {
  kCoordinates = 256,
  kReport,
  kSvg,
  kCheck,
  kTries,
  kPrefer,
  kJobs,
  kExport,
  kShow,
  kColor,
  kHtml,
  kRoute,
  kNoPager
};

// --color: escapes on a terminal only (and never under NO_COLOR), always, never.
enum class ColorChoice { kAuto, kAlways, kNever };

// The words an option takes, each with the value it stands for; the parser,
// its messages and the completion read them from here.
struct CoordinateWord {
  const char* name;
  std::int16_t value;
};
inline constexpr CoordinateWord kCoordinateWords[] = {
    {"before", kCoordinatesBefore}, {"after", kCoordinatesAfter}, {"none", kNoCoordinates}};
struct ColorWord {
  const char* name;
  ColorChoice value;
};
inline constexpr ColorWord kColorWords[] = {
    {"auto", ColorChoice::kAuto}, {"always", ColorChoice::kAlways}, {"never", ColorChoice::kNever}};

// The value of the word `name` in `table` (rows of a name and a value), or nothing.
template <typename Row, std::size_t N>
constexpr auto valueNamed(const Row (&table)[N], std::string_view name) -> std::optional<decltype(Row::value)> {
  for (const Row& row : table) {
    if (name == row.name) return row.value;
  }
  return std::nullopt;
}

// The words of `table` joined for a message ("before, after or none") or,
// with `separator` " ", for a list ("before after none").
template <typename Row, std::size_t N>
std::string namesOf(const Row (&table)[N], std::string_view separator = ", ", std::string_view last = " or ") {
  std::string text;
  for (std::size_t i = 0; i < N; ++i) text += std::string(i == 0 ? "" : i + 1 == N ? last : separator) + table[i].name;
  return text;
}

// The modes of the program, as bits of an option's `modes`: the run, and
// the three that change none of the game's files, each chosen by its option.
enum OptionMode : unsigned {
  kRunMode = 1,
  kCheckMode = 2,
  kRouteMode = 4,
  kShowMode = 8,
  kEveryMode = kRunMode | kCheckMode | kRouteMode | kShowMode,
};

struct OptionEntry {
  const char* name;  // the long name, without "--"
  int code;          // the short option's character, or a LongOnlyOption
  OptionValue value;
  // The OptionModes that take it; 0 for --help and --version, which end the
  // parse where they stand.
  unsigned modes;
};

inline constexpr OptionEntry kOptionTable[] = {
    {"complexity", 'c', OptionValue::kNumber, kRunMode},
    {"coordinates", kCoordinates, OptionValue::kWord, kRunMode},
    {"seed", 's', OptionValue::kNumber, kRunMode},
    {"report", kReport, OptionValue::kFile, kRunMode},
    {"directory", 'C', OptionValue::kDirectory, kEveryMode},
    {"svg", kSvg, OptionValue::kFile, kRunMode | kCheckMode},
    {"check", kCheck, OptionValue::kNone, kCheckMode},
    {"dry-run", 'n', OptionValue::kNone, kRunMode},
    {"tries", kTries, OptionValue::kNumber, kRunMode},
    {"prefer", kPrefer, OptionValue::kWord, kRunMode},
    {"jobs", kJobs, OptionValue::kNumber, kRunMode},
    {"export", kExport, OptionValue::kFile, kRunMode | kCheckMode | kRouteMode},
    {"show", kShow, OptionValue::kNone, kShowMode},
    {"color", kColor, OptionValue::kWord, kShowMode},
    {"html", kHtml, OptionValue::kFile, kRunMode | kCheckMode},
    {"route", kRoute, OptionValue::kNumber, kRouteMode},
    {"no-pager", kNoPager, OptionValue::kNone, kShowMode},
    {"help", 'h', OptionValue::kNone, 0},
    {"version", 'V', OptionValue::kNone, 0},
};
inline constexpr std::size_t kOptionCount = std::size(kOptionTable);

// The index in kOptionTable of the option whose code is `code`;
// kOptionCount for none.
constexpr std::size_t optionIndexOf(int code) {
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    if (kOptionTable[i].code == code) return i;
  }
  return kOptionCount;
}

// True for an option that also has a one-letter form.
constexpr bool hasShortForm(const OptionEntry& entry) { return entry.code < 256; }

// getopt_long's table of long options, ending in the zero entry it wants.
constexpr std::array<option, kOptionCount + 1> longOptionTable() {
  std::array<option, kOptionCount + 1> table{};
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    const OptionEntry& entry = kOptionTable[i];
    table[i] = {entry.name, entry.value == OptionValue::kNone ? no_argument : required_argument, nullptr, entry.code};
  }
  return table;
}

// getopt's string of short options: "+" (the scan stops at the first
// operand, which is then reported) and ":" (a missing value is told apart
// from an unknown option), then each letter, with ":" when it takes a value.
constexpr std::array<char, 2 * kOptionCount + 3> shortOptionString() {
  std::array<char, 2 * kOptionCount + 3> text{};
  std::size_t at = 0;
  text[at++] = '+';
  text[at++] = ':';
  for (const OptionEntry& entry : kOptionTable) {
    if (!hasShortForm(entry)) continue;
    text[at++] = static_cast<char>(entry.code);
    if (entry.value != OptionValue::kNone) text[at++] = ':';
  }
  return text;
}

}  // namespace quorvex
