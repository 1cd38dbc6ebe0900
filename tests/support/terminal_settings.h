// Terminal settings and screen text in the pseudo-terminal tests.
#pragma once

#include <termios.h>

#include <cstring>
#include <string>

namespace quorvex::testing {

// The fields in which two sets of terminal settings differ, empty when equal.
inline std::string settingsDifference(const termios& a, const termios& b) {
  std::string problem;
  if (a.c_iflag != b.c_iflag) problem += " c_iflag";
  if (a.c_oflag != b.c_oflag) problem += " c_oflag";
  if (a.c_cflag != b.c_cflag) problem += " c_cflag";
  if (a.c_lflag != b.c_lflag) problem += " c_lflag";
  if (std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) != 0) problem += " c_cc";
  if (cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b)) problem += " speed";
  return problem;
}

// Which of the single-key settings are not in force, empty when all are.
inline std::string singleKeyProblems(const termios& t) {
  std::string problem;
  if ((t.c_lflag & ICANON) != 0) problem += " ICANON";
  if ((t.c_lflag & ECHO) != 0) problem += " ECHO";
  if ((t.c_iflag & ICRNL) != 0) problem += " ICRNL";
  if ((t.c_lflag & ISIG) == 0) problem += " no-ISIG";
  return problem;
}

// The program's output as written: the terminal turns every LF into CR LF on
// its way out, and this undoes it.
inline std::string withoutTerminalLineEnds(const std::string& screen) {
  std::string text;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '\r' && i + 1 < screen.size() && screen[i + 1] == '\n') continue;
    text += screen[i];
  }
  return text;
}

}  // namespace quorvex::testing
