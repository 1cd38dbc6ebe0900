#pragma once
// The command line: GNU-style options parsed into a plain struct, the usage
// text shown by --help, and the lines shown after a bad option.

#include <cstdint>
#include <optional>
#include <string>

#include "app/option_table.h"
#include "app/run_sequence.h"

namespace quorvex {

enum class CommandAction { kRun, kCheck, kShow, kRoute, kHelp, kVersion, kUsageError };

struct CommandLine {
  CommandAction action = CommandAction::kRun;
  RunOptions run;                          // the answers, seed and extra outputs of a run
  std::string directory;                   // -C: the directory to work in; empty for the current one
  std::string error;                       // kUsageError: one line naming the bad option or value
  ColorChoice color = ColorChoice::kAuto;  // for kShow
  int routeFrom = 0;                       // kRoute: the two sectors, 1..1000
  int routeTo = 0;
  bool pager = true;  // for kShow: page a map larger than the terminal
};

// Parses argv with getopt_long (options may come in any order, "--" ends
// them, the last of a repeated option wins). Never prints and never touches
// a file; a bad option or value gives kUsageError with `error` set. As with
// other GNU tools, --help, --version or a bad option ends the parse where it
// stands, so the first of them decides.
CommandLine parseCommandLine(int argc, char* argv[]);

// The usage text: the synopsis and one line per option, ending in a line end.
std::string usageText();

// What a bad option prints on standard error: "quorvex: ERROR" and a line
// pointing to --help.
std::string usageErrorText(const std::string& error);

// "quorvex 2.0.0" and a line end.
std::string versionText();

}  // namespace quorvex
