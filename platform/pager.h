#pragma once
// Text longer or wider than the terminal, shown through a pager as git
// does: $PAGER, else `less -RS`, which scrolls sideways and keeps colours.

#include <string>
#include <string_view>

namespace quorvex {

inline constexpr char kDefaultPager[] = "less -RS";

// The pager command: $PAGER when it is set and not empty, else
// kDefaultPager. An empty result ("cat" or "") means none is wanted.
std::string pagerCommand();

// The default pager for a text whose first `lines` lines and first
// `columns` columns label the rest, as the map's row letters and column
// numbers do: kDefaultPager, which where less can (version 600 or later)
// also keeps them in view while the text scrolls (--header). A shell
// command, for runPager.
std::string labelledDefaultPager(int lines, int columns);

// What became of a text handed to the pager.
struct PagerOutcome {
  bool started = false;  // false: the shell could not run the command (status 126 or 127)
  int status = 0;        // the pager's exit status, 128 + signal when killed
};

// Runs `command` through /bin/sh with `text` on its standard input and waits
// for it; LESS is set to FRX for it unless already set. Ctrl-C and Ctrl-\ (quit)
// reach the pager, and are ignored here meanwhile, as the pager decides
// when to end. An operator who quits the pager early is no failure.
// REQUIRES: standard output is the terminal the pager takes over.
PagerOutcome runPager(const std::string& command, std::string_view text);

}  // namespace quorvex
