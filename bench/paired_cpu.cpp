// Runs two commands in turn, A B A B ..., and prints the median CPU time
// (user + system) of each, the median of the ratios A/B pair by pair (which
// holds when the machine's speed drifts between pairs), the same for the
// wall time from start to exit, and the peak resident memory of A. Each command's output is read through a pipe and
// thrown away; its input is /dev/null. Not a benchmark of its own: scripts/bench-whole-run uses it to set a whole run
// of quorvex against a copy of its data file.
//
// Usage: paired_cpu [--pairs N] [--label TEXT] [--figures] COMMAND_A ... --vs COMMAND_B ...
//
// --figures prints the figures alone, for a script that tabulates them:
// median CPU of A and of B in ms, the median CPU ratio, the median wall
// ratio and the peak of A in MiB, on one line.
//
// The peak of a started process includes what this program itself held when
// it started it; that floor is printed too (this program is kept small).

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Usage {
  double cpuSeconds = 0;
  double wallSeconds = 0;
  long peakKiB = 0;
};

double now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "paired_cpu: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// Starts `command`, reads its output to the end, waits for it.
Usage runOnce(const std::vector<std::string>& command) {
  int output[2];
  if (::pipe(output) != 0) fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  posix_spawn_file_actions_addclose(&actions, output[1]);
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const double start = now();
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  if (error != 0) {
    errno = error;
    fail("starting " + command[0]);
  }
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(output[0], buffer, sizeof buffer);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(output[0]);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) fail("waiting for " + command[0]);
  }
  // A run that failed did less than the work timed: its figures are no one's.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string how = WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                              : "was killed by signal " + std::to_string(WTERMSIG(status));
    std::fprintf(stderr, "paired_cpu: %s %s: nothing is timed (run it alone to see why)\n", command[0].c_str(),
                 how.c_str());
    std::exit(1);
  }
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), now() - start, usage.ru_maxrss};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 61;
  std::string label;
  bool figuresOnly = false;
  std::vector<std::string> a;
  std::vector<std::string> b;
  std::vector<std::string>* filling = &a;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (filling == &a && a.empty() && word == "--pairs" && i + 1 < argc) {
      pairs = std::atoi(argv[++i]);
    } else if (filling == &a && a.empty() && word == "--label" && i + 1 < argc) {
      label = argv[++i];
    } else if (filling == &a && a.empty() && word == "--figures") {
      figuresOnly = true;
    } else if (word == "--vs" && filling == &a) {
      filling = &b;
    } else {
      filling->push_back(word);
    }
  }
  if (a.empty() || b.empty() || pairs < 1) {
    std::fprintf(stderr, "usage: paired_cpu [--pairs N] [--label TEXT] [--figures] COMMAND_A ... --vs COMMAND_B ...\n");
    return 2;
  }

  runOnce(a);  // warm-up: file cache, page cache of the programs
  runOnce(b);
  std::vector<double> cpuA;
  std::vector<double> cpuB;
  std::vector<double> ratios;
  std::vector<double> wallRatios;
  long peakKiB = 0;
  for (int i = 0; i < pairs; ++i) {
    const Usage ua = runOnce(a);
    const Usage ub = runOnce(b);
    cpuA.push_back(ua.cpuSeconds);
    cpuB.push_back(ub.cpuSeconds);
    if (ub.cpuSeconds > 0) ratios.push_back(ua.cpuSeconds / ub.cpuSeconds);
    if (ub.wallSeconds > 0) wallRatios.push_back(ua.wallSeconds / ub.wallSeconds);
    peakKiB = std::max(peakKiB, ua.peakKiB);
  }
  const double cpuRatio = ratios.empty() ? 0.0 : median(ratios);
  const double wallRatio = wallRatios.empty() ? 0.0 : median(wallRatios);
  if (figuresOnly) {
    std::printf("%.3f %.3f %.3f %.3f %.2f\n", median(cpuA) * 1e3, median(cpuB) * 1e3, cpuRatio, wallRatio,
                static_cast<double>(peakKiB) / 1024.0);
    return 0;
  }
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  std::printf(
      "%-12s %d pairs  median CPU A %.3f ms  B %.3f ms  median A/B %.2f  wall A/B %.2f  peak A %.2f MiB (floor %.2f "
      "MiB)\n",
      label.c_str(), pairs, median(cpuA) * 1e3, median(cpuB) * 1e3, cpuRatio, wallRatio,
      static_cast<double>(peakKiB) / 1024.0, static_cast<double>(self.ru_maxrss) / 1024.0);
  return 0;
}
