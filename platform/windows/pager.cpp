#include "platform/pager.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/windows/utf16.h"

namespace quorvex {

// Windows has no pager that scrolls sideways (`more` cannot): the map is
// shown as it is unless PAGER names one.
std::string pagerCommand() {
  const char* pager = std::getenv("PAGER");
  if (pager == nullptr || *pager == '\0') return std::string();
  const std::string command = pager;
  return command == "cat" ? std::string() : command;
}

// No default pager here (see pagerCommand): the default's name as it is.
std::string labelledDefaultPager(int, int) { return kDefaultPager; }

PagerOutcome runPager(const std::string& command, std::string_view text) {
  std::wstring wide;
  if (!toUtf16(command, wide)) return {};
  if (std::getenv("LESS") == nullptr) ::_wputenv_s(L"LESS", L"FRX");
  // The command goes through cmd.exe, as PAGER's words would through sh.
  FILE* pipe = ::_wpopen(wide.c_str(), L"wb");
  if (pipe == nullptr) return {};
  std::fwrite(text.data(), 1, text.size(), pipe);  // a pager quit early takes no more: no failure
  const int status = ::_pclose(pipe);
  PagerOutcome outcome;
  outcome.status = status;
  // cmd.exe's status for a command it cannot find.
  outcome.started = status != 9009 && status != -1;
  return outcome;
}

}  // namespace quorvex
