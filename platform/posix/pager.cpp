#include "platform/pager.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace quorvex {

std::string pagerCommand() {
  const char* pager = std::getenv("PAGER");
  if (pager == nullptr || *pager == '\0') return kDefaultPager;
  const std::string command = pager;
  // As git does: "cat" means no pager.
  return command == "cat" ? std::string() : command;
}

std::string labelledDefaultPager(int lines, int columns) {
  // An older less stops at --header to say it has no such option: its
  // version, asked first, decides.
  const std::string header =
      std::string(kDefaultPager) + " --header=" + std::to_string(lines) + "," + std::to_string(columns);
  return "v=$(less -V 2>/dev/null | sed -n '1s/^less \\([0-9][0-9]*\\).*/\\1/p'); "
         "if [ \"${v:-0}\" -ge 600 ]; then exec " +
         header + "; else exec " + kDefaultPager + "; fi";
}

PagerOutcome runPager(const std::string& command, std::string_view text) {
  int ends[2] = {-1, -1};
  // The default outcome has started false, so a failed pipe or fork reads as a pager that never
  // ran.
  if (::pipe(ends) != 0) return {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction oldInterrupt {};
  struct sigaction oldQuit {};
  ::sigaction(SIGINT, &ignore, &oldInterrupt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::sigaction(SIGINT, &oldInterrupt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    ::close(ends[1]);
    ::setenv("LESS", "FRX", 0);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ends[0]);
  PagerOutcome outcome;
  if (pid > 0) {
    // A pager quit before the end of the text closes the pipe: the write
    // fails with EPIPE (SIGPIPE is ignored), and the rest is not wanted.
    while (!text.empty()) {
      // A write may take only part of the text; the loop goes on with the rest.
      const ssize_t n = ::write(ends[1], text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  ::close(ends[1]);
  // The write end has to be closed by now: the pager would otherwise never see the end of its
  // input, and this wait would not return.
  if (pid > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A pager killed by SIGTERM (15) gives 143; the shell itself exits with 126 or 127 when it
    // cannot run the command.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.started = outcome.status != 126 && outcome.status != 127;
  }
  ::sigaction(SIGINT, &oldInterrupt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  return outcome;
}

}  // namespace quorvex
