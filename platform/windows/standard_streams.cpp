#include "platform/standard_streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/console_window.h"
#include "platform/windows/utf16.h"

namespace quorvex {
namespace {

bool ownConsoleWindow = false;
bool outputTakesSequences = false;
UINT savedOutputCodePage = 0;

DWORD savedOutputMode = 0;
bool outputModeSaved = false;

void restoreConsoleOutput() {
  if (savedOutputCodePage != 0) ::SetConsoleOutputCP(savedOutputCodePage);
  if (outputModeSaved) ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), savedOutputMode);
}

void waitForEnterAtExit() { keepConsoleWindowOpen(); }

bool sameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return ::GetFileType(a) == FILE_TYPE_DISK && ::GetFileInformationByHandle(a, &first) &&
         ::GetFileInformationByHandle(b, &second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace

void noteConsoleWindow() {
  DWORD processes[2] = {0, 0};
  // Only this process in its console: Windows opened the window for it.
  ownConsoleWindow = ::GetConsoleProcessList(processes, 2) == 1;
}

void keepConsoleWindowOpen() {
  if (!ownConsoleWindow) return;
  ownConsoleWindow = false;
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode)) return;
  // Key by key, so that the Enter counts however it comes: a console on a
  // terminal (as wine makes one) may turn it into a line feed first.
  ::SetConsoleMode(input, (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT);
  // Keys typed before the prompt go; an Enter given in answer to it, however
  // soon, stays.
  ::FlushConsoleInputBuffer(input);
  const wchar_t prompt[] = L"\r\nPress Enter to close this window.";
  DWORD done = 0;
  ::WriteConsoleW(::GetStdHandle(STD_OUTPUT_HANDLE), prompt, sizeof prompt / sizeof prompt[0] - 1, &done, nullptr);
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &got) || got == 0) break;  // no more keys: nothing to wait for
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
    if (record.Event.KeyEvent.wVirtualKeyCode == VK_RETURN || c == L'\r' || c == L'\n') break;
  }
  const wchar_t lineEnd[] = L"\r\n";
  ::WriteConsoleW(::GetStdHandle(STD_OUTPUT_HANDLE), lineEnd, 2, &done, nullptr);
}

void prepareStandardStreams() {
  // Bytes out as they are: no LF becomes CR LF, no byte 26 ends the input.
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(output, &mode)) {
    // The program's text is UTF-8, and a console shows it as such only when told.
    savedOutputCodePage = ::GetConsoleOutputCP();
    if (savedOutputCodePage == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) savedOutputCodePage = 0;
    // Colours and the cursor's shape by escape sequences, where the console
    // takes them (Windows 10 and later).
    savedOutputMode = mode;
    outputModeSaved = true;
    outputTakesSequences = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                           ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    std::atexit(restoreConsoleOutput);
  }
  noteConsoleWindow();
  // Registered first, so that it runs last, after the console is restored.
  std::atexit(waitForEnterAtExit);
}

char** utf8Arguments(int& argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return argv;
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  for (int i = 0; i < count; ++i) texts.push_back(toUtf8(wide[i]));
  ::LocalFree(wide);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  argc = count;
  return pointers.data();
}

bool standardOutputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool standardOutputShowsColour() {
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return standardOutputIsTerminal() && outputTakesSequences;
}

bool standardOutputSize(int& columns, int& rows) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return false;
  columns = info.srWindow.Right - info.srWindow.Left + 1;
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return columns > 0 && rows > 0;
}

bool standardOutputIsStandardError() {
  return sameFile(::GetStdHandle(STD_OUTPUT_HANDLE), ::GetStdHandle(STD_ERROR_HANDLE));
}

bool standardStreamIsFile(std::uint64_t device, std::uint64_t inode) {
  for (const DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = ::GetStdHandle(stream);
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
        info.dwVolumeSerialNumber == device &&
        ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) == inode) {
      return true;
    }
  }
  return false;
}

}  // namespace quorvex
