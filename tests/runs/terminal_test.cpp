// The real binary on a pseudo-terminal: keys without echo and without Enter,
// the screen and cursor sequences, the terminal's settings restored on every
// way out (normal end, failure, Ctrl-C, Ctrl-\, SIGTERM, SIGHUP, a file too
// large), the key awaited after a failure when both ends are a terminal, and
// text shown at once.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/pseudo_terminal.h"
#include "support/terminal_settings.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 5000;
const std::string kFactorPrompt = "Enter desired complexity factor (5 to 1800): ";
const std::string kCoordinatePrompt = "Add coordinates to nebula names? ";
const std::string kPlacementPrompt = "Enter 1 for before nebula names, 2 for after: ";
const std::string kHitAnyKey = "Hit any key to return to system";
// The refusal when obdata.dat is not in `dir`.
std::string missingData(const ScratchDirectory& dir) {
  return "obdata.dat not found in " + std::filesystem::canonical(dir.path()).string() +
         ": run Quorvex in the game's directory, after the universe generator has written obdata.dat";
}
const std::string kClearScreen = "\x1b[H\x1b[2J";
const std::string kUnderlineCursor = "\x1b[4 q\x1b[?25h";
const std::string kDefaultCursor = "\x1b[0 q";

// Which of the program's ends are on the terminal; the other end is a pipe.
enum class Wiring { kBoth, kInputOnly, kOutputOnly };

// What the child inherits besides the terminal.
struct ChildSettings {
  rlim_t fileSizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE, as `ulimit -f` sets it
  std::vector<int> ignoredSignals;       // as nohup or a shell's background job leaves them
  int erase = -1;                        // the terminal's erase character, as `stty erase` sets it
  int kill = -1;                         // its kill character, as `stty kill` sets it (_POSIX_VDISABLE: undef)
  unsigned short columns = 0;            // the terminal's size, 0 for none set
  unsigned short rows = 24;
  std::vector<std::string> arguments = {"--seed=1"};
  std::vector<std::pair<std::string, std::string>> environment;  // set for the child, or unset when empty
};

// The program running on a fresh pseudo-terminal.
class TerminalRun {
 public:
  TerminalRun(const std::string& directory, Wiring wiring = Wiring::kBoth, const ChildSettings& settings = {}) {
    if (settings.erase >= 0) pty_.setErase(settings.erase);
    if (settings.kill >= 0) pty_.setKill(settings.kill);
    if (settings.columns > 0) resize(settings.columns, settings.rows);
    int pipeEnds[2] = {-1, -1};
    if (wiring != Wiring::kBoth && ::pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    // Keys typed into a pipe that the program has stopped reading fail the
    // test with a message instead of killing it.
    ::signal(SIGPIPE, SIG_IGN);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // A signal ignored or blocked in the test runner must not stay so here.
      restoreDefaultSignals();
      if (settings.fileSizeLimit != RLIM_INFINITY) {
        const rlimit limit{settings.fileSizeLimit, settings.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      for (const int signal : settings.ignoredSignals) ::signal(signal, SIG_IGN);
      for (const auto& [name, value] : settings.environment) {
        if (value.empty()) {
          ::unsetenv(name.c_str());
        } else {
          ::setenv(name.c_str(), value.c_str(), 1);
        }
      }
      ::setsid();
      ::ioctl(pty_.slave(), TIOCSCTTY, 0);
      const int input = wiring == Wiring::kOutputOnly ? pipeEnds[0] : pty_.slave();
      const int output = wiring == Wiring::kInputOnly ? pipeEnds[1] : pty_.slave();
      ::dup2(input, STDIN_FILENO);
      ::dup2(output, STDOUT_FILENO);
      ::dup2(output, STDERR_FILENO);
      for (int fd : {pty_.master(), pty_.slave(), pipeEnds[0], pipeEnds[1]}) {
        if (fd > STDERR_FILENO) ::close(fd);
      }
      if (::chdir(directory.c_str()) != 0) ::_exit(125);
      // A fixed seed: the dialogue is the same, and the run cannot meet one of
      // the rare mazes that continuity assurance gives up on.
      std::vector<char*> argv{const_cast<char*>(QUORVEX_BINARY)};
      for (const std::string& argument : settings.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(QUORVEX_BINARY, argv.data());
      ::_exit(126);
    }
    keys_ = pty_.master();
    screen_ = pty_.master();
    if (wiring == Wiring::kOutputOnly) {
      ::close(pipeEnds[0]);
      keys_ = pipeEnds[1];
    } else if (wiring == Wiring::kInputOnly) {
      ::close(pipeEnds[1]);
      screen_ = pipeEnds[0];
    }
  }

  ~TerminalRun() {
    if (!exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {keys_ == pty_.master() ? -1 : keys_, screen_ == pty_.master() ? -1 : screen_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  pid_t pid() const { return pid_; }
  // Sets the terminal's size, as a resized window does (the program gets
  // SIGWINCH).
  void resize(unsigned short columns, unsigned short rows = 24) { pty_.resize(columns, rows); }
  const termios& settingsBefore() const { return pty_.settingsBefore(); }
  termios settingsNow() const { return pty_.settingsNow(); }

  void type(std::string_view keys) {
    if (::write(keys_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      throw std::runtime_error("cannot type the keys");
    }
  }
  // Closes the terminal's master side, as when the line drops.
  void hangUp() {
    if (keys_ == pty_.master()) keys_ = -1;
    if (screen_ == pty_.master()) screen_ = -1;
    pty_.closeMaster();
  }
  void endInput() {
    if (keys_ != pty_.master()) {
      ::close(keys_);
      keys_ = -1;
    }
  }

  // Reads the screen until `text` has appeared; false after the timeout.
  bool waitFor(const std::string& text, int timeoutMs = kTimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (output_.find(text) == std::string::npos) {
      if (Clock::now() >= deadline) return false;
      pump(20);
    }
    return true;
  }

  // Waits for the program to end, reading the screen meanwhile. The exit
  // code, 128 + the signal when killed, or -1 after the timeout.
  int waitExit(int timeoutMs = kTimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
        writeCalls_ = writeCallsOf(pid_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        // The terminal hands the last bytes over a little later; take them
        // until the screen has been quiet for a while.
        while (pump(200)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() >= deadline) return -1;
      pump(20);
    }
  }

  // True while the program is running, after giving it `ms` to end.
  bool stillRunningAfter(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) pump(20);
    return ::waitpid(pid_, nullptr, WNOHANG) == 0;
  }

  // The write calls of every kind the program made, once waitExit has seen
  // it end; -1 where the system does not count them.
  long writeCalls() const { return writeCalls_; }

  // What the program wrote. The terminal turns every LF into CR LF on its
  // way out; that is undone here for a terminal screen.
  std::string shown() const { return screen_ == pty_.master() ? withoutTerminalLineEnds(output_) : output_; }

 private:
  // Reads what is there within `ms`; false when nothing came.
  bool pump(int ms) {
    if (screen_ < 0) {
      ::usleep(static_cast<useconds_t>(ms) * 1000);
      return false;
    }
    const auto start = Clock::now();
    if (readAvailable(screen_, ms, output_)) return true;
    // The pipe may have ended at once: wait out the time without reading.
    const auto left = std::chrono::milliseconds(ms) - (Clock::now() - start);
    if (left > Clock::duration::zero()) std::this_thread::sleep_for(left);
    return false;
  }

  PseudoTerminal pty_;
  long writeCalls_ = -1;
  int keys_ = -1;
  int screen_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string output_;
};

TEST(Terminal, CompleteRunTakesSingleKeysWithoutEcho) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  TerminalRun run(dir.path());
  ASSERT_TRUE(run.waitFor(kFactorPrompt)) << run.shown();
  run.type("250\r");
  ASSERT_TRUE(run.waitFor(kCoordinatePrompt)) << "Enter did not arrive as CR:\n" << run.shown();
  run.type("y");
  ASSERT_TRUE(run.waitFor(kPlacementPrompt)) << "\"y\" needed more than one key:\n" << run.shown();
  run.type("1\r");
  ASSERT_EQ(run.waitExit(), 0) << run.shown();

  const std::string shown = run.shown();
  // The line end comes before the screen is cleared, the cursor shape after
  // the title block.
  EXPECT_EQ(shown.rfind("\r\n" + kClearScreen + "Quorvex -- Orblane post-Kosmogen sector reorganizer\r\n", 0), 0u)
      << shown;
  EXPECT_NE(shown.find("\r\n\r\n" + kUnderlineCursor + kFactorPrompt), std::string::npos) << shown;
  // Typed keys appear once, from the program's own echo, and the "y" not at
  // all: the question's line ends right behind it.
  EXPECT_NE(shown.find(kFactorPrompt + "250\r\n" + kCoordinatePrompt + "\r\n" + kPlacementPrompt + "1\r\n\r\n\r\n" +
                       "            Numbering sectors"),
            std::string::npos)
      << shown;
  // The cursor is reset last, after the report.
  const std::string ending = "Enjoy!\r\n\r\n" + kDefaultCursor;
  ASSERT_GE(shown.size(), ending.size());
  EXPECT_EQ(shown.substr(shown.size() - ending.size()), ending);

  EXPECT_EQ(settingsDifference(run.settingsBefore(), run.settingsNow()), "");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"UNIVERSE.MAP", "obdata.dat"}));
}

// Ctrl-C, Ctrl-\, SIGTERM, SIGHUP and the other signals that stop a run, at
// a prompt: the terminal and the cursor are restored, the name file the run
// created is gone, nothing is written, and the exit status is 128 + the
// signal.
TEST(Terminal, SignalsAtAPromptRestoreTheTerminalAndWriteNothing) {
  struct Case {
    const char* name;
    int signal;
    const char* key;   // the key typed for the signal, or nullptr for kill()
    std::string keys;  // typed before the signal
    std::string prompt;
    std::string message;
  };
  const char* const kCtrlC = "\x03";
  const char* const kCtrlBackslash = "\x1c";
  const std::vector<Case> cases = {
      {"Ctrl-C at the factor", SIGINT, kCtrlC, "", kFactorPrompt, "Interrupted: nothing was written."},
      {"Ctrl-C in a half-typed field", SIGINT, kCtrlC, "25", kFactorPrompt + "25", "Interrupted: nothing was written."},
      {"Ctrl-C at the yes/no question", SIGINT, kCtrlC, "250\r", kCoordinatePrompt,
       "Interrupted: nothing was written."},
      {"Ctrl-\\ at the factor", SIGQUIT, kCtrlBackslash, "", kFactorPrompt, "Quit: nothing was written."},
      {"Ctrl-\\ in a half-typed field", SIGQUIT, kCtrlBackslash, "18", kFactorPrompt + "18",
       "Quit: nothing was written."},
      {"Ctrl-\\ at the yes/no question", SIGQUIT, kCtrlBackslash, "250\r", kCoordinatePrompt,
       "Quit: nothing was written."},
      {"Ctrl-\\ at the placement", SIGQUIT, kCtrlBackslash, "250\rY", kPlacementPrompt, "Quit: nothing was written."},
      {"SIGTERM at the placement", SIGTERM, nullptr, "250\rY", kPlacementPrompt, "Terminated: nothing was written."},
      {"SIGHUP at the factor", SIGHUP, nullptr, "", kFactorPrompt, "Hangup: nothing was written."},
      {"SIGUSR1 at the factor", SIGUSR1, nullptr, "", kFactorPrompt, "User signal 1: nothing was written."},
      {"a real-time signal at the yes/no question", SIGRTMIN + 1, nullptr, "250\r", kCoordinatePrompt,
       "Real-time signal " + std::to_string(SIGRTMIN + 1) + ": nothing was written."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    const std::string original = sampleUniverse();
    writeFileBytes(dir.file("obdata.dat"), original);
    TerminalRun run(dir.path());
    ASSERT_TRUE(run.waitFor(kFactorPrompt)) << run.shown();
    run.type(c.keys);
    ASSERT_TRUE(run.waitFor(c.prompt)) << run.shown();
    ASSERT_FALSE(fileExists(dir.file("nebulae.txt"))) << "a missing name file is not created";
    if (c.key != nullptr) {
      run.type(c.key);
    } else {
      ::kill(run.pid(), c.signal);
    }
    EXPECT_EQ(run.waitExit(), 128 + c.signal) << run.shown();
    EXPECT_NE(run.shown().find(kDefaultCursor + "\r\n" + c.message + "\r\n"), std::string::npos) << run.shown();
    EXPECT_EQ(settingsDifference(run.settingsBefore(), run.settingsNow()), "");
    EXPECT_TRUE(readFileBytes(dir.file("obdata.dat")) == original) << "obdata.dat changed";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"obdata.dat"});
  }
}

// Occurrences of `part` in `text`.
int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Two signals back to back while the search's threads run: one of them ends
// the run, with one message, its own status and the cursor reset once. (Both
// may be pending before the program runs again; the kernel then hands over
// the lower-numbered first, so which one wins is not the sender's order.)
TEST(Terminal, TwoSignalsDuringASearchEndItOnce) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  ChildSettings settings;
  settings.arguments = {"--seed=1", "-c", "1800", "--coordinates=none", "--tries=1000000", "--jobs=7"};
  const std::map<int, std::string> messages = {{SIGINT, "Interrupted: nothing was written."},
                                               {SIGTERM, "Terminated: nothing was written."},
                                               {SIGHUP, "Hangup: nothing was written."}};
  const std::pair<int, int> pairs[] = {{SIGINT, SIGTERM}, {SIGTERM, SIGINT}, {SIGINT, SIGINT}, {SIGHUP, SIGTERM}};
  for (const auto& [first, second] : pairs) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(messages.at(first) + " then " + messages.at(second) + ", round " + std::to_string(round));
      TerminalRun run(dir.path(), Wiring::kBoth, settings);
      ASSERT_TRUE(run.waitFor(" candidates, best ")) << run.shown();
      ::kill(run.pid(), first);
      ::kill(run.pid(), second);
      const int status = run.waitExit();
      const std::string shown = run.shown();
      ASSERT_TRUE(status == 128 + first || status == 128 + second) << status << "\n" << shown;
      EXPECT_EQ(countOf(shown, ": nothing was written."), 1) << shown;
      EXPECT_NE(shown.find(kDefaultCursor + "\r\n" + messages.at(status - 128) + "\r\n"), std::string::npos) << shown;
      EXPECT_EQ(countOf(shown, kDefaultCursor), 1) << shown;
      EXPECT_EQ(settingsDifference(run.settingsBefore(), run.settingsNow()), "");
    }
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"obdata.dat"});
}

// The line drops while the program waits for a key.
TEST(Terminal, HangupOfTheTerminalRestoresAndWritesNothing) {
  ScratchDirectory dir;
  const std::string original = sampleUniverse();
  writeFileBytes(dir.file("obdata.dat"), original);
  TerminalRun run(dir.path());
  ASSERT_TRUE(run.waitFor(kFactorPrompt)) << run.shown();
  run.type("2");
  ASSERT_TRUE(run.waitFor(kFactorPrompt + "2")) << run.shown();
  run.hangUp();
  EXPECT_EQ(run.waitExit(), 128 + SIGHUP);
  EXPECT_TRUE(readFileBytes(dir.file("obdata.dat")) == original) << "obdata.dat changed";
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"obdata.dat"});
}

// A name file that was there before the run stays when the run is stopped.
TEST(Terminal, SignalKeepsANameFileThatExistedBefore) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  writeFileBytes(dir.file("nebulae.txt"), "");
  TerminalRun run(dir.path());
  ASSERT_TRUE(run.waitFor(kFactorPrompt)) << run.shown();
  run.type("\x03");
  EXPECT_EQ(run.waitExit(), 130);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"nebulae.txt", "obdata.dat"}));
}

TEST(Terminal, FailureWaitsForOneKeyWhenBothEndsAreATerminal) {
  ScratchDirectory dir;
  TerminalRun run(dir.path());
  ASSERT_TRUE(run.waitFor(kHitAnyKey)) << run.shown();
  EXPECT_TRUE(run.stillRunningAfter(300)) << "ended without waiting for a key";
  run.type("q");
  EXPECT_EQ(run.waitExit(), 1);
  EXPECT_EQ(run.shown(), "\r\n" + missingData(dir) + "\r\n" + kHitAnyKey + "\r\n");
  EXPECT_EQ(settingsDifference(run.settingsBefore(), run.settingsNow()), "");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST(Terminal, FailureEndsAtOnceWhenOneEndIsAPipe) {
  for (const Wiring wiring : {Wiring::kInputOnly, Wiring::kOutputOnly}) {
    SCOPED_TRACE(wiring == Wiring::kInputOnly ? "keyboard on the terminal" : "screen on the terminal");
    ScratchDirectory dir;
    TerminalRun run(dir.path(), wiring);
    run.endInput();
    EXPECT_EQ(run.waitExit(), 1) << run.shown();
    EXPECT_EQ(run.shown(), "\r\n" + missingData(dir) + "\r\n");
    EXPECT_EQ(settingsDifference(run.settingsBefore(), run.settingsNow()), "");
  }
}

// Keys from the terminal, screen on a pipe: single keys still work, and no
// screen or cursor sequence goes into the pipe.
TEST(Terminal, KeyboardOnTheTerminalScreenOnAPipe) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  TerminalRun run(dir.path(), Wiring::kInputOnly);
  ASSERT_TRUE(run.waitFor(kFactorPrompt)) << run.shown();
  run.type("250\r");
  ASSERT_TRUE(run.waitFor(kCoordinatePrompt)) << run.shown();
  run.type("n");
  ASSERT_EQ(run.waitExit(), 0) << run.shown();
  EXPECT_EQ(run.shown().find('\x1b'), std::string::npos) << run.shown();
  EXPECT_NE(run.shown().find(kFactorPrompt + "250\r\n" + kCoordinatePrompt + "\r\n\r\n"), std::string::npos);
  EXPECT_EQ(settingsDifference(run.settingsBefore(), run.settingsNow()), "");
}

// The keys of a real keyboard at the number field, on a terminal with the
// default settings (erase is DEL): Backspace erases, Ctrl-U clears, cursor,
// function and Alt keys type nothing, and neither do other control keys;
// with the kill character undefined nothing clears. At the yes/no question
// the same keys are no answer.
TEST(Terminal, EditingKeysAtTheNumberFieldAndTheQuestion) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // typed with a pause between them
    std::string echo;               // shown behind the prompt
    int erase = -1;
    int kill = -1;
    std::vector<std::string> answer = {"N"};  // at the yes/no question, likewise
    bool yes = false;                         // what the answer must come out as
  };
  const std::string wipe = "\b \b";
  const std::vector<Case> cases = {
      {"DEL, the default erase, erases a digit",
       {"12\x7f"
        "50\r"},
       "12" + wipe + "50\r\n"},
      {"Ctrl-H erases too",
       {"12\b"
        "50\r"},
       "12" + wipe + "50\r\n"},
      {"an erase set by stty erases",
       {"12\x18"
        "3\r"},
       "12" + wipe + "3\r\n",
       0x18},
      {"Ctrl-U clears the field",
       {"125\x15"
        "30\r"},
       "125" + wipe + wipe + wipe + wipe + " 30\r\n"},
      {"Delete and Home type nothing", {"25\x1b[3~\x1b[1~\r"}, "25\r\n"},
      {"arrow keys in both forms and F1 type nothing",
       {"2\x1b[D\x1bOA\x1bOP\x1b[1;5C"
        "5\r"},
       "25\r\n"},
      {"F5 and an Alt key type nothing",
       {"2\x1b[15~\x1b"
        "7"
        "5\r"},
       "25\r\n"},
      {"a lone Escape swallows nothing after a pause", {"2\x1b", "5\r"}, "25\r\n"},
      {"other control keys type nothing",
       {"\x01"
        "2\x02\t\x7f\x7f"
        "30\x0b\r"},
       "2" + wipe + "30\r\n"},
      {.name = "with the kill character undefined, Ctrl-@ types nothing",
       .keys = {"12\0"
                "5\r"s},
       .echo = "125\r\n",
       .kill = _POSIX_VDISABLE},
      {.name = "with the kill character undefined, Ctrl-U types nothing",
       .keys = {"12\x15"
                "5\r"},
       .echo = "125\r\n",
       .kill = _POSIX_VDISABLE},
      {.name = "the keypad's full stop in application mode is no answer",
       .keys = {"25\r"},
       .echo = "25\r\n",
       .answer = {"\x1bOn", "y"},
       .yes = true},
      {.name = "arrow keys in both forms are no answer",
       .keys = {"25\r"},
       .echo = "25\r\n",
       .answer = {"\x1b[B\x1bOB", "y"},
       .yes = true},
      {.name = "an Alt key is no answer", .keys = {"25\r"}, .echo = "25\r\n", .answer = {"\x1bn", "y"}, .yes = true},
      {.name = "n after a lone Escape and a pause is the answer",
       .keys = {"25\r"},
       .echo = "25\r\n",
       .answer = {"\x1b", "n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
    ChildSettings settings;
    settings.erase = c.erase;
    settings.kill = c.kill;
    TerminalRun run(dir.path(), Wiring::kBoth, settings);
    ASSERT_TRUE(run.waitFor(kFactorPrompt)) << run.shown();
    const auto typeWithPauses = [&](const std::vector<std::string>& keys) {
      for (const std::string& key : keys) {
        if (&key != &keys.front()) run.stillRunningAfter(300);
        run.type(key);
      }
    };
    typeWithPauses(c.keys);
    ASSERT_TRUE(run.waitFor(kCoordinatePrompt)) << run.shown();
    typeWithPauses(c.answer);
    if (c.yes) {
      ASSERT_TRUE(run.waitFor(kPlacementPrompt)) << run.shown();
      run.type("1\r");
    }
    ASSERT_EQ(run.waitExit(), 0) << run.shown();
    EXPECT_NE(run.shown().find(kFactorPrompt + c.echo + kCoordinatePrompt + "\r\n" +
                               (c.yes ? kPlacementPrompt + "1\r\n" : "\r\n")),
              std::string::npos)
        << run.shown();
    EXPECT_EQ(settingsDifference(run.settingsBefore(), run.settingsNow()), "");
  }
}

// The search's progress line on a 40-column terminal stays short of the
// last column, and follows the terminal when it is narrowed to 15 columns,
// where only the share done shows.
TEST(Terminal, SearchProgressFitsTheTerminalAndFollowsItsSize) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  ChildSettings settings;
  settings.columns = 40;
  // About two seconds of search, so that the resize comes in the middle.
  const std::string tries = underSanitizer() ? "4000" : "20000";
  settings.arguments = {"--seed=1", "-c", "250", "--coordinates=none", "--tries=" + tries, "--jobs=1", "--dry-run"};
  TerminalRun run(dir.path(), Wiring::kBoth, settings);
  ASSERT_TRUE(run.waitFor(" candidates, ", 20000)) << run.shown();
  run.resize(15);
  ASSERT_EQ(run.waitExit(30000), 0) << run.shown();
  const std::string shown = run.shown();
  std::vector<std::string> updates;
  std::string segment;
  for (const char c : shown.substr(shown.find(kCoordinatePrompt))) {
    if (c == '\r' || c == '\n') {
      if (!segment.empty()) updates.push_back(segment);
      segment.clear();
    } else {
      segment += c;
    }
  }
  int wide = 0;
  int narrow = 0;
  for (const std::string& update : updates) {
    if (update.find(" candidates, ") != std::string::npos) {
      ++wide;
      EXPECT_LE(update.size(), 39u) << update;
    } else if (update.find('%') != std::string::npos) {
      ++narrow;
      EXPECT_LE(update.size(), 14u) << update;
      EXPECT_EQ(update.find_first_not_of("0123456789"), update.find('%')) << update;
    }
  }
  EXPECT_GT(wide, 0) << shown;
  EXPECT_GT(narrow, 0) << "the narrowed terminal was not followed:\n" << shown;
  EXPECT_NE(shown.find("Searched " + tries + " universes"), std::string::npos) << shown;
}

// --show on terminals narrower or shorter than the map goes through the
// pager ($PAGER here: a stand-in that records its input and LESS), with
// LESS=FRX unless it is set; on a terminal it fits, with --no-pager, or into
// a pipe the map is printed as it is.
TEST(Terminal, ShowPagesAMapLargerThanTheTerminal) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  ASSERT_EQ(runQuorvexBinary(dir.path(), "", {"--seed=1", "-c", "250", "--coordinates=none"}).exitStatus, 0);
  const std::string recorder = "printf '%s' \"$LESS\" > less.txt; cat > paged.txt";
  // The view as a pipe gets it, without a pager.
  const ProcessResult piped = runQuorvexBinary(dir.path(), "", {"--show", "--color=never"});
  ASSERT_EQ(piped.exitStatus, 0) << piped.output;
  ASSERT_NE(piped.output.find("\n"), std::string::npos);
  EXPECT_FALSE(fileExists(dir.file("paged.txt"))) << "paged into a pipe";

  struct Case {
    const char* name;
    unsigned short columns;
    unsigned short rows;
    std::vector<std::string> arguments;
    std::string pager;
    std::string less;  // LESS as set for the program, empty for unset
    bool paged;
    std::string lessSeen;
  };
  const std::vector<Case> cases = {
      {"80 columns", 80, 24, {}, recorder, "", true, "FRX"},
      {"100 columns", 100, 200, {}, recorder, "", true, "FRX"},
      {"LESS already set", 100, 24, {}, recorder, "-S", true, "-S"},
      {"--no-pager", 80, 24, {"--no-pager"}, recorder, "", false, ""},
      {"a terminal the map fits", 200, 100, {}, recorder, "", false, ""},
      {"PAGER=cat", 80, 24, {}, "cat", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.file("paged.txt"));
    std::filesystem::remove(dir.file("less.txt"));
    ChildSettings settings;
    settings.columns = c.columns;
    settings.rows = c.rows;
    settings.arguments = {"--show", "--color=never"};
    settings.arguments.insert(settings.arguments.end(), c.arguments.begin(), c.arguments.end());
    settings.environment = {{"PAGER", c.pager}, {"LESS", c.less}};
    TerminalRun run(dir.path(), Wiring::kBoth, settings);
    ASSERT_EQ(run.waitExit(), 0) << run.shown();
    if (c.paged) {
      EXPECT_EQ(readFileBytes(dir.file("paged.txt")), piped.output);
      EXPECT_EQ(readFileBytes(dir.file("less.txt")), c.lessSeen);
      EXPECT_EQ(run.shown(), "");
    } else {
      EXPECT_FALSE(fileExists(dir.file("paged.txt")));
      EXPECT_EQ(run.shown(), piped.output);
    }
  }
}

// A pager that cannot be started: the map is printed as it is, and the
// message says why.
TEST(Terminal, ShowWithoutAPagerPrintsTheMap) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  ASSERT_EQ(runQuorvexBinary(dir.path(), "", {"--seed=1", "-c", "250", "--coordinates=none"}).exitStatus, 0);
  const ProcessResult piped = runQuorvexBinary(dir.path(), "", {"--show", "--color=never"});
  ChildSettings settings;
  settings.columns = 80;
  settings.arguments = {"--show", "--color=never"};
  settings.environment = {{"PAGER", "no-such-pager-quorvex"}};
  TerminalRun run(dir.path(), Wiring::kBoth, settings);
  ASSERT_EQ(run.waitExit(), 0) << run.shown();
  EXPECT_NE(run.shown().find("quorvex: the pager 'no-such-pager-quorvex' could not be started; printing the map as it "
                             "is (see --no-pager)\n" +
                             piped.output),
            std::string::npos)
      << run.shown();
}

// Answers from a pipe keep their old meaning: only 0x08 erases, and the
// bytes of an escape sequence are keys of their own.
TEST(Terminal, PipedAnswersKeepTheirMeaning) {
  struct Case {
    const char* name;
    std::string keys;
    std::string echo;
  };
  const std::vector<Case> cases = {
      {"DEL is no erase",
       "12\x7f"
       "50\r",
       "1250\r\n"},
      {"0x08 erases",
       "12\b"
       "50\r",
       "12\b \b50\r\n"},
      {"Ctrl-U clears nothing",
       "12\x15"
       "3\r",
       "123\r\n"},
      {"the digits of an escape sequence are typed", "25\x1b[3~\r", "253\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
    TerminalRun run(dir.path(), Wiring::kOutputOnly);
    run.type(c.keys + "N");
    run.endInput();
    ASSERT_EQ(run.waitExit(), 0) << run.shown();
    EXPECT_NE(run.shown().find(kFactorPrompt + c.echo + kCoordinatePrompt), std::string::npos) << run.shown();
  }
}

// A factor the number prompt rejects, then the next answer, written with CR
// LF line ends: the LF is no second Enter, wherever the keys come from, so
// the run is the one CR alone gives.
TEST(Terminal, CrLfAfterARejectedFactorIsOneEnter) {
  for (const Wiring wiring : {Wiring::kBoth, Wiring::kInputOnly, Wiring::kOutputOnly}) {
    SCOPED_TRACE(wiring == Wiring::kBoth ? "both ends" : wiring == Wiring::kInputOnly ? "keyboard" : "screen");
    std::map<std::string, std::string> shown;
    std::map<std::string, std::vector<std::string>> files;
    for (const std::string keys : {"4\r250\rN", "4\r\n250\r\nN"}) {
      ScratchDirectory dir;
      writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
      TerminalRun run(dir.path(), wiring);
      // Keys typed before the program sets up the terminal would be flushed.
      ASSERT_TRUE(run.waitFor(kFactorPrompt)) << run.shown();
      run.type(keys);
      if (wiring == Wiring::kOutputOnly) run.endInput();
      ASSERT_EQ(run.waitExit(), 0) << run.shown();
      shown[keys] = run.shown();
      files[keys] = {readFileBytes(dir.file("obdata.dat")), readFileBytes(dir.file("UNIVERSE.MAP"))};
    }
    EXPECT_EQ(shown["4\r\n250\r\nN"], shown["4\r250\rN"]);
    EXPECT_TRUE(files["4\r\n250\r\nN"] == files["4\r250\rN"]) << "the files differ";
  }
}

// Answers read from a file in blocks: what the run did not use is given
// back, so that the script reading the same file after the run goes on
// where the run stopped, as when the answers were read byte by byte.
TEST(Terminal, AnswersFromAFileLeaveTheRestForTheScript) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  writeFileBytes(dir.file("answers.txt"), "250\rN\rrest of the script\n");
  const std::string command =
      "cd '" + dir.path() + "' && ('" QUORVEX_BINARY "' --seed=3 --dry-run >/dev/null; cat > rest.txt) < answers.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(readFileBytes(dir.file("rest.txt")), "\rrest of the script\n");
}

// Under `ulimit -f` too small for the new universe the write fails with
// "File too large" instead of the process dying of SIGXFSZ: the failure is
// shown, the old files stay, no temporary file is left, the terminal is
// restored.
TEST(Terminal, FileSizeLimitIsAFailureThatKeepsTheOldFiles) {
  ScratchDirectory dir;
  const std::string original = sampleUniverse();
  const std::string oldMap = "an old map\r\n";
  writeFileBytes(dir.file("obdata.dat"), original);
  writeFileBytes(dir.file("UNIVERSE.MAP"), oldMap);
  ChildSettings settings;
  settings.fileSizeLimit = rlim_t{64} * 1024;
  TerminalRun run(dir.path(), Wiring::kBoth, settings);
  ASSERT_TRUE(run.waitFor(kFactorPrompt)) << run.shown();
  run.type("250\rN");
  ASSERT_TRUE(run.waitFor(kHitAnyKey)) << run.shown();
  run.type("q");
  EXPECT_EQ(run.waitExit(), 1) << run.shown();
  EXPECT_NE(run.shown().find("\r\nFile too large (writing obdata.dat)\r\n" + kHitAnyKey), std::string::npos)
      << run.shown();
  EXPECT_EQ(settingsDifference(run.settingsBefore(), run.settingsNow()), "");
  EXPECT_TRUE(readFileBytes(dir.file("obdata.dat")) == original) << "obdata.dat changed";
  EXPECT_EQ(readFileBytes(dir.file("UNIVERSE.MAP")), oldMap);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"UNIVERSE.MAP", "obdata.dat"}));
}

// A signal ignored when the program starts (nohup, a background job of a
// shell without job control) stays ignored: the run goes on to its end.
TEST(Terminal, SignalsIgnoredAtTheStartStayIgnored) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  ChildSettings settings;
  settings.ignoredSignals = {SIGHUP, SIGINT, SIGQUIT};
  TerminalRun run(dir.path(), Wiring::kBoth, settings);
  ASSERT_TRUE(run.waitFor(kFactorPrompt)) << run.shown();
  ::kill(run.pid(), SIGHUP);
  run.type("\x03\x1c");
  EXPECT_TRUE(run.stillRunningAfter(300)) << run.shown();
  run.type("250\rN");
  EXPECT_EQ(run.waitExit(), 0) << run.shown();
  EXPECT_NE(run.shown().find("Enjoy!"), std::string::npos) << run.shown();
  EXPECT_EQ(settingsDifference(run.settingsBefore(), run.settingsNow()), "");
}

// On a terminal every text appears the moment it is printed: each dot is a
// write of its own, as against one write per line into a pipe.
TEST(Terminal, DotsReachTheScreenOneByOne) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  TerminalRun run(dir.path());
  ASSERT_TRUE(run.waitFor(kFactorPrompt)) << run.shown();
  run.type("250\rN");
  ASSERT_EQ(run.waitExit(), 0) << run.shown();
  if (run.writeCalls() < 0) GTEST_SKIP() << "no /proc/PID/io on this system";
  const std::string shown = run.shown();
  const auto dots = std::count(shown.begin(), shown.end(), '.');
  const auto lines = std::count(shown.begin(), shown.end(), '\n');
  ASSERT_GT(dots, 7 * 40);
  // Gathered up to each line end, the run would make about one write a line;
  // on a terminal the dots go out as they come (a phase whose outcome is
  // known at once, such as continuity on a connected maze, shows its dots in
  // one write).
  EXPECT_GT(run.writeCalls(), 5 * lines) << shown;
}

}  // namespace
}  // namespace quorvex::testing
