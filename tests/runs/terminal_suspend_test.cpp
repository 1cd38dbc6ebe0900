// Ctrl-Z on a pseudo-terminal under a job-control shell: while the program is
// stopped the terminal has its own settings back, on resuming it takes single
// keys again, and the run goes on where it stood.
//
// The kernel discards stop signals for a process group without a parent in
// the same session, so the test cannot simply be the program's parent. It
// forks a small "shell" that leads a new session on the terminal, starts the
// program in a process group of its own in the foreground, waits for it with
// WUNTRACED and reports every stop and the end over a pipe; the test answers
// over a second pipe with "fg" or "bg" and drives the terminal's master side.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/pseudo_terminal.h"
#include "support/terminal_settings.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 5000;
const std::string kFactorPrompt = "Enter desired complexity factor (5 to 1800): ";
const std::string kCoordinatePrompt = "Add coordinates to nebula names? ";
const std::string kUnderlineCursor = "\x1b[4 q\x1b[?25h";
const std::string kDefaultCursor = "\x1b[0 q";
constexpr char kCtrlZ = '\x1a';
// Back to the line's start, the line cleared: where a line shown again goes.
const std::string kFreshLine = "\r\x1b[K";

// What the shell tells the test.
struct JobEvent {
  enum Kind : int { kStarted, kStopped, kExited, kKilled } kind;
  int value;  // the pid, the stop signal, the exit code or the killing signal
};

// What the test tells the shell about the stopped job.
constexpr char kForeground = 'f';  // give it the terminal, then SIGCONT
constexpr char kBackground = 'b';  // SIGCONT only

void sendEvent(int fd, JobEvent::Kind kind, int value) {
  const JobEvent event{kind, value};
  // Smaller than PIPE_BUF, so written whole or not at all.
  if (::write(fd, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) ::_exit(124);
}

// The shell's side, in the forked child: only async-signal-safe calls.
[[noreturn]] void runShell(int slave, int master, int events, int commands, const char* directory) {
  // A broken program must not leave the shell behind.
  ::alarm(30);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // As a job-control shell does: it is never stopped by its own terminal.
  for (int signal : {SIGTSTP, SIGTTOU, SIGTTIN, SIGINT, SIGQUIT}) ::signal(signal, SIG_IGN);
  ::signal(SIGCHLD, SIG_DFL);
  ::close(master);
  if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(123);

  const pid_t job = ::fork();
  if (job < 0) ::_exit(122);
  if (job == 0) {
    ::setpgid(0, 0);
    ::tcsetpgrp(slave, ::getpid());
    for (int signal : {SIGTSTP, SIGTTOU, SIGTTIN, SIGINT, SIGQUIT}) ::signal(signal, SIG_DFL);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    for (int fd : {slave, events, commands}) {
      if (fd > STDERR_FILENO) ::close(fd);
    }
    if (::chdir(directory) != 0) ::_exit(125);
    // A fixed seed: the dialogue is the same, and the run cannot meet one of
    // the rare mazes that continuity assurance gives up on.
    ::execl(QUORVEX_BINARY, QUORVEX_BINARY, "--seed=1", static_cast<char*>(nullptr));
    ::_exit(126);
  }
  // Both sides set the group, so that neither order of running loses it.
  ::setpgid(job, job);
  ::tcsetpgrp(slave, job);
  sendEvent(events, JobEvent::kStarted, job);

  for (;;) {
    int status = 0;
    if (::waitpid(job, &status, WUNTRACED) != job) ::_exit(121);
    if (WIFEXITED(status)) {
      sendEvent(events, JobEvent::kExited, WEXITSTATUS(status));
      ::_exit(0);
    }
    if (WIFSIGNALED(status)) {
      sendEvent(events, JobEvent::kKilled, WTERMSIG(status));
      ::_exit(0);
    }
    // Stopped: take the terminal back, as the shell's prompt would.
    ::tcsetpgrp(slave, ::getpgrp());
    sendEvent(events, JobEvent::kStopped, WSTOPSIG(status));
    char command = 0;
    ssize_t n;
    do {
      n = ::read(commands, &command, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) {
      // The test is gone.
      ::kill(-job, SIGKILL);
      ::waitpid(job, nullptr, 0);
      ::_exit(0);
    }
    if (command == kForeground) ::tcsetpgrp(slave, job);
    ::kill(-job, SIGCONT);
  }
}

// The program as a job of a shell on a fresh pseudo-terminal.
class ShellJob {
 public:
  explicit ShellJob(const std::string& directory) {
    int eventPipe[2];
    int commandPipe[2];
    if (::pipe2(eventPipe, O_CLOEXEC) != 0 || ::pipe2(commandPipe, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    shell_ = ::fork();
    if (shell_ < 0) throw std::runtime_error("fork failed");
    if (shell_ == 0) {
      ::close(eventPipe[0]);
      ::close(commandPipe[1]);
      runShell(pty_.slave(), pty_.master(), eventPipe[1], commandPipe[0], directory.c_str());
    }
    ::close(eventPipe[1]);
    ::close(commandPipe[0]);
    events_ = eventPipe[0];
    commands_ = commandPipe[1];
    const std::optional<JobEvent> started = nextEvent();
    if (!started || started->kind != JobEvent::kStarted) {
      ::kill(shell_, SIGKILL);
      ::waitpid(shell_, nullptr, 0);
      for (int fd : {events_, commands_}) ::close(fd);
      throw std::runtime_error("the shell did not start the job");
    }
    job_ = started->value;
  }

  ~ShellJob() {
    if (!ended_ && job_ > 0) ::kill(-job_, SIGKILL);
    // Without its command pipe the shell ends the job, reaps it and leaves.
    ::close(commands_);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (::waitpid(shell_, nullptr, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        ::kill(shell_, SIGKILL);
        ::waitpid(shell_, nullptr, 0);
        break;
      }
      pump(10);
    }
    ::close(events_);
  }

  ShellJob(const ShellJob&) = delete;
  ShellJob& operator=(const ShellJob&) = delete;

  const termios& settingsBefore() const { return pty_.settingsBefore(); }
  termios settingsNow() const { return pty_.settingsNow(); }

  void type(std::string_view keys) {
    if (::write(pty_.master(), keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      throw std::runtime_error("cannot type the keys");
    }
  }

  // Tells the shell what to do with the stopped job.
  void command(char what) {
    if (::write(commands_, &what, 1) != 1) throw std::runtime_error("the shell is gone");
  }

  // The shell's next report, reading the screen meanwhile; none after the
  // timeout or when the shell has died.
  std::optional<JobEvent> nextEvent(int timeoutMs = kTimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
      pollfd fds[2] = {{events_, POLLIN, 0}, {pty_.master(), POLLIN, 0}};
      if (::poll(fds, 2, 20) <= 0) continue;
      if ((fds[1].revents & POLLIN) != 0) pump(0);
      if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
        JobEvent event{};
        if (::read(events_, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) return std::nullopt;
        if (event.kind == JobEvent::kExited || event.kind == JobEvent::kKilled) {
          ended_ = true;
          // The terminal hands the last bytes over a little later; take them
          // until the screen has been quiet for a while.
          while (pump(200)) {
          }
        }
        return event;
      }
    }
    return std::nullopt;
  }

  // Reads the screen until `text` has appeared at or after `from`; false
  // after the timeout.
  bool waitFor(const std::string& text, std::size_t from = 0, int timeoutMs = kTimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (screen().find(text, from) == std::string::npos) {
      if (Clock::now() >= deadline) return false;
      pump(20);
    }
    return true;
  }

  // Reads whatever arrives within `ms` and says whether the job printed
  // nothing in that time.
  bool quietFor(int ms) {
    const std::size_t size = output_.size();
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) pump(20);
    return output_.size() == size;
  }

  // What the program wrote so far. The terminal turns every LF into CR LF
  // on its way out; that is undone here.
  std::string screen() const { return withoutTerminalLineEnds(output_); }

 private:
  // Reads what is there within `ms`; false when nothing came.
  bool pump(int ms) { return readAvailable(pty_.master(), ms, output_); }

  PseudoTerminal pty_;
  int events_ = -1;
  int commands_ = -1;
  pid_t shell_ = -1;
  pid_t job_ = -1;
  bool ended_ = false;
  std::string output_;
};

std::string describe(const std::optional<JobEvent>& event) {
  if (!event) return "no report from the shell";
  switch (event->kind) {
    case JobEvent::kStarted:
      return "started";
    case JobEvent::kStopped:
      return std::string("stopped by ") + ::strsignal(event->value);
    case JobEvent::kExited:
      return "exited with " + std::to_string(event->value);
    case JobEvent::kKilled:
      return std::string("killed by ") + ::strsignal(event->value);
  }
  return "?";
}

// The number in the final report, -1 without one.
int achievedFactor(const std::string& screen) {
  const std::string label = "Achieved complexity factor: ";
  const std::size_t at = screen.find(label);
  if (at == std::string::npos) return -1;
  return std::atoi(screen.c_str() + at + label.size());
}

bool isStop(const std::optional<JobEvent>& event, int signal) {
  return event && event->kind == JobEvent::kStopped && event->value == signal;
}

// Ctrl-Z at a prompt or in a half-typed field, then "fg": the shell gets its
// settings while the job is stopped, the job gets single keys back and shows
// the question and the digits typed so far again on a cleared line (the
// shell has written its own lines meanwhile), and the rest of the answer
// completes the run, the digits before Ctrl-Z counting.
TEST(TerminalSuspend, CtrlZStopsWithTheShellsSettingsAndFgResumesTheRun) {
  struct Case {
    const char* name;
    std::string before;     // typed before Ctrl-Z
    std::string shownThen;  // the screen's end before Ctrl-Z
    std::string redrawn;    // the line shown again after fg
    std::string after;      // typed after resuming; ends the run
    std::string shownNext;  // what the program shows for `after`
    int asked;              // the factor the keys give
  };
  const std::vector<Case> cases = {
      {"at the factor prompt", "", kFactorPrompt, kFactorPrompt, "250\rN", "250\r\n" + kCoordinatePrompt, 250},
      {"in a half-typed factor", "42", kFactorPrompt + "42", kFactorPrompt + "42", "0\rN", "0\r\n" + kCoordinatePrompt,
       420},
      {"after a digit taken back", "255\x7f", kFactorPrompt + "255\b \b", kFactorPrompt + "25", "0\rN",
       "0\r\n" + kCoordinatePrompt, 250},
      {"at the yes/no question", "250\r", "250\r\n" + kCoordinatePrompt, kCoordinatePrompt, "N", "\r\n", 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
    ShellJob job(dir.path());
    ASSERT_TRUE(job.waitFor(kFactorPrompt)) << job.screen();
    ASSERT_EQ(singleKeyProblems(job.settingsNow()), "");
    job.type(c.before);
    ASSERT_TRUE(job.waitFor(c.shownThen)) << job.screen();
    const std::size_t beforeStop = job.screen().size();

    job.type(std::string(1, kCtrlZ));
    const std::optional<JobEvent> stop = job.nextEvent();
    ASSERT_TRUE(isStop(stop, SIGTSTP)) << describe(stop);
    EXPECT_EQ(settingsDifference(job.settingsBefore(), job.settingsNow()), "") << "while stopped";
    // The cursor shape went back to the terminal's own on the way out, and
    // nothing else was shown.
    ASSERT_TRUE(job.waitFor(kDefaultCursor, beforeStop)) << job.screen();
    EXPECT_TRUE(job.quietFor(100));
    EXPECT_EQ(job.screen().substr(beforeStop), kDefaultCursor);

    job.command(kForeground);
    const std::string redraw = kUnderlineCursor + kFreshLine + c.redrawn;
    ASSERT_TRUE(job.waitFor(redraw, beforeStop)) << "the line not shown again after resuming:\n" << job.screen();
    EXPECT_EQ(singleKeyProblems(job.settingsNow()), "") << "after resuming";

    job.type(c.after);
    const std::optional<JobEvent> end = job.nextEvent();
    ASSERT_TRUE(end && end->kind == JobEvent::kExited && end->value == 0) << describe(end) << "\n" << job.screen();

    // The line shown once again, then the answer goes on where it stood:
    // the keys before and after Ctrl-Z one answer, and the run to its report.
    const std::string screen = job.screen();
    const std::string aroundStop = c.shownThen + kDefaultCursor + redraw + c.shownNext;
    EXPECT_EQ(screen.find(aroundStop), beforeStop - c.shownThen.size()) << screen;
    // Continuity assurance may take a few warps off the factor asked.
    const int achieved = achievedFactor(screen);
    EXPECT_GT(achieved, c.asked - 50) << screen;
    EXPECT_LE(achieved, c.asked) << screen;
    const std::string ending = "Enjoy!\r\n\r\n" + kDefaultCursor;
    ASSERT_GE(screen.size(), ending.size());
    EXPECT_EQ(screen.substr(screen.size() - ending.size()), ending);
    EXPECT_EQ(settingsDifference(job.settingsBefore(), job.settingsNow()), "") << "at the end";
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"UNIVERSE.MAP", "obdata.dat"}));
  }
}

// "bg" after Ctrl-Z: the job must not take the terminal from the shell. The
// terminal stops it again (for changing the settings or for reading), and it
// takes single keys up only once it is in the foreground.
TEST(TerminalSuspend, BgLeavesTheShellsSettingsUntilFg) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  ShellJob job(dir.path());
  ASSERT_TRUE(job.waitFor(kFactorPrompt)) << job.screen();
  job.type(std::string(1, kCtrlZ));
  const std::optional<JobEvent> stop = job.nextEvent();
  ASSERT_TRUE(isStop(stop, SIGTSTP)) << describe(stop);
  const std::size_t beforeResume = job.screen().size();

  job.command(kBackground);
  const std::optional<JobEvent> again = job.nextEvent();
  ASSERT_TRUE(isStop(again, SIGTTOU) || isStop(again, SIGTTIN)) << describe(again);
  EXPECT_EQ(settingsDifference(job.settingsBefore(), job.settingsNow()), "") << "in the background";

  job.command(kForeground);
  ASSERT_TRUE(job.waitFor(kUnderlineCursor, beforeResume)) << job.screen();
  EXPECT_EQ(singleKeyProblems(job.settingsNow()), "") << "in the foreground";
  job.type("250\rN");
  const std::optional<JobEvent> end = job.nextEvent();
  ASSERT_TRUE(end && end->kind == JobEvent::kExited && end->value == 0) << describe(end) << "\n" << job.screen();
  EXPECT_EQ(settingsDifference(job.settingsBefore(), job.settingsNow()), "");
}

// Suspended twice in one run: the handler is in place again after the first.
TEST(TerminalSuspend, SecondCtrlZStopsAgain) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  ShellJob job(dir.path());
  ASSERT_TRUE(job.waitFor(kFactorPrompt)) << job.screen();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("Ctrl-Z number " + std::to_string(round));
    const std::size_t beforeStop = job.screen().size();
    job.type(std::string(1, kCtrlZ));
    const std::optional<JobEvent> stop = job.nextEvent();
    ASSERT_TRUE(isStop(stop, SIGTSTP)) << describe(stop);
    EXPECT_EQ(settingsDifference(job.settingsBefore(), job.settingsNow()), "");
    job.command(kForeground);
    ASSERT_TRUE(job.waitFor(kUnderlineCursor, beforeStop)) << job.screen();
    EXPECT_EQ(singleKeyProblems(job.settingsNow()), "");
  }
  job.type("250\rN");
  const std::optional<JobEvent> end = job.nextEvent();
  ASSERT_TRUE(end && end->kind == JobEvent::kExited && end->value == 0) << describe(end) << "\n" << job.screen();
  EXPECT_EQ(settingsDifference(job.settingsBefore(), job.settingsNow()), "");
}

}  // namespace
}  // namespace quorvex::testing
