#include "platform/signal_handlers.h"

#include <windows.h>

#include <csignal>
#include <cstring>
#include <mutex>

#include "errors/exit_status.h"
#include "errors/written_so_far.h"
#include "platform/cleanup_registry.h"
#include "platform/windows/console_window.h"
#include "platform/windows/windows_console.h"

namespace quorvex {
namespace {

// Held by SignalsHeld, and by the handler while it ends the run: an event
// that comes while a commit is renaming waits until it is done or undone.
// The handler runs on a thread of its own, so it may simply wait.
std::recursive_mutex holdMutex;
int holdDepth = 0;
// The thread that reads the keys, so that the handler can stop it before
// it waits for Enter itself: else the two would race for that key, and the
// run would go on meanwhile.
HANDLE keyReader = nullptr;

void writeText(const char* text) {
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  ::WriteFile(output, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

// The words and the signal number of the POSIX signal that a console
// event stands for: Ctrl-C is SIGINT; Ctrl-Break, Windows' own, SIGBREAK;
// a closed window, a logoff or a shutdown takes the terminal away, as
// SIGHUP does.
struct EventMeaning {
  const char* words;
  int signal;
};

EventMeaning meaningOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return {"Interrupted", SIGINT};
    case CTRL_BREAK_EVENT:
      return {"Break", SIGBREAK};
    default:
      return {"Hangup", 1};
  }
}

BOOL WINAPI onControlEvent(DWORD event) {
  const EventMeaning meaning = meaningOf(event);
  holdMutex.lock();  // kept: the process ends here
  removeRegisteredPaths();
  restoreConsoleOnSignal();
  writeText("\r\n");
  writeText(meaning.words);
  writeText(": ");
  writeText(writtenSoFarText());
  writeText("\r\n");
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    // The thread that reads the keys never runs again (the process ends
    // here), and the wait for Enter gets the key.
    if (keyReader != nullptr) ::SuspendThread(keyReader);
    keepConsoleWindowOpen();
  }
  ::ExitProcess(static_cast<UINT>(exitStatusForSignal(meaning.signal)));
}

}  // namespace

void installSignalHandlers() {
  HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, ::GetCurrentThread(), self, &keyReader, THREAD_SUSPEND_RESUME | THREAD_TERMINATE, FALSE,
                         0)) {
    keyReader = nullptr;
  }
  ::SetConsoleCtrlHandler(onControlEvent, TRUE);
}

// A closed pipe makes the write fail (EPIPE); Windows raises nothing.
void ignoreOutputSignals() {}

SignalsHeld::SignalsHeld() {
  holdMutex.lock();
  previous_ = holdDepth++;
}

SignalsHeld::~SignalsHeld() {
  holdDepth = previous_;
  holdMutex.unlock();
}

// The control events come on a thread of the system's, never on the
// search's threads: nothing to hold back from them.
SignalsKeptFromNewThreads::SignalsKeptFromNewThreads() = default;
SignalsKeptFromNewThreads::~SignalsKeptFromNewThreads() = default;

}  // namespace quorvex
