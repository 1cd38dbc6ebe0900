// Writes the bash completion of quorvex from its template, filling in the
// options and the words they take from the program's own tables, so that the
// completion offers exactly what the parser takes.
//
//   write-completion TEMPLATE OUTPUT

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "analysis/search_metric.h"
#include "app/option_table.h"

namespace {

using quorvex::hasShortForm;
using quorvex::kOptionTable;
using quorvex::OptionEntry;
using quorvex::OptionValue;

// "-c | --complexity | --tries": every spelling of the options whose value
// is of `kind`, as a case pattern.
std::string casePattern(OptionValue kind) {
  std::string pattern;
  for (const OptionEntry& entry : kOptionTable) {
    if (entry.value != kind) continue;
    if (!pattern.empty()) pattern += " | ";
    if (hasShortForm(entry)) pattern += std::string("-") + static_cast<char>(entry.code) + " | ";
    pattern += std::string("--") + entry.name;
  }
  return pattern;
}

// The long options, each that takes a value with its "=", then the short ones.
std::string optionWords() {
  std::string words;
  for (const OptionEntry& entry : kOptionTable) {
    words += std::string(words.empty() ? "" : " ") + "--" + entry.name + (entry.value == OptionValue::kNone ? "" : "=");
  }
  for (const OptionEntry& entry : kOptionTable) {
    if (hasShortForm(entry)) words += std::string(" -") + static_cast<char>(entry.code);
  }
  return words;
}

bool replaceAll(std::string& text, const std::string& mark, const std::string& with) {
  bool found = false;
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size())) {
    text.replace(at, mark.size(), with);
    found = true;
  }
  return found;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::cerr << "usage: write-completion TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::cerr << "write-completion: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string script = text.str();
  const std::pair<const char*, std::string> marks[] = {
      {"@OPTIONS@", optionWords()},
      {"@NUMBER_OPTIONS@", casePattern(OptionValue::kNumber)},
      {"@FILE_OPTIONS@", casePattern(OptionValue::kFile)},
      {"@DIRECTORY_OPTIONS@", casePattern(OptionValue::kDirectory)},
      {"@COORDINATE_WORDS@", quorvex::namesOf(quorvex::kCoordinateWords, " ", " ")},
      {"@METRIC_WORDS@", quorvex::namesOf(quorvex::kSearchMetricNames, " ", " ")},
      {"@COLOR_WORDS@", quorvex::namesOf(quorvex::kColorWords, " ", " ")},
  };
  for (const auto& [mark, with] : marks) {
    if (!replaceAll(script, mark, with)) {
      std::cerr << "write-completion: " << argv[1] << " has no " << mark << "\n";
      return 1;
    }
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << script;
  out.close();
  if (!out) {
    std::cerr << "write-completion: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
