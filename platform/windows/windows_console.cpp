#include "platform/windows/windows_console.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/system_error.h"
#include "platform/windows/utf16.h"
#include "platform/windows/windows_error.h"

namespace quorvex {
namespace {

constexpr char kCursorDefault[] = "\x1b[0 q";
constexpr char kCursorUnderline[] = "\x1b[4 q\x1b[?25h";

HANDLE input = INVALID_HANDLE_VALUE;
HANDLE output = INVALID_HANDLE_VALUE;
bool keyboardIsConsole = false;
bool screenIsConsole = false;
bool screenTakesSequences = false;
DWORD savedInputMode = 0;
DWORD savedOutputMode = 0;
bool inputModeSaved = false;
bool outputModeSaved = false;
bool cursorShaped = false;
int firstWriteError = 0;

// Written by the program and by the handler of a control event, which runs
// on a thread of its own: one at a time.
std::recursive_mutex outputMutex;

// Text for a screen that is no console, waiting for the next line end.
std::string gathered;
bool gathering = false;
// The start of a UTF-8 sequence that the next write completes.
std::string pendingUtf8;

void noteWriteError(int error) {
  if (firstWriteError == 0) firstWriteError = error;
}

int writeAllBytes(const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = size > 0x10000u ? 0x10000u : static_cast<DWORD>(size);
    if (!::WriteFile(output, data, chunk, &written, nullptr)) return lastWindowsError();
    if (written == 0) return EIO;
    data += written;
    size -= written;
  }
  return 0;
}

// The length of the complete UTF-8 sequences at the start of `text`: a
// sequence cut at its end waits for the next write.
std::size_t completePart(std::string_view text) {
  std::size_t end = text.size();
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xc0) == 0x80) continue;  // a continuation byte
    const std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    if (length > back) end = text.size() - back;
    break;
  }
  return end;
}

int writeToConsole(std::string_view bytes) {
  pendingUtf8.append(bytes);
  const std::size_t complete = completePart(pendingUtf8);
  std::wstring wide;
  if (!toUtf16(std::string_view(pendingUtf8).substr(0, complete), wide)) {
    // Not UTF-8: the bytes go as they are, in the console's code page.
    const int error = writeAllBytes(pendingUtf8.data(), pendingUtf8.size());
    pendingUtf8.clear();
    return error;
  }
  pendingUtf8.erase(0, complete);
  const wchar_t* data = wide.data();
  std::size_t size = wide.size();
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = size > 0x4000u ? 0x4000u : static_cast<DWORD>(size);
    if (!::WriteConsoleW(output, data, chunk, &written, nullptr)) return lastWindowsError();
    if (written == 0) return EIO;
    data += written;
    size -= written;
  }
  return 0;
}

void writeOut(std::string_view bytes) {
  noteWriteError(screenIsConsole ? writeToConsole(bytes) : writeAllBytes(bytes.data(), bytes.size()));
}

void flushGathered() {
  const std::lock_guard<std::recursive_mutex> guard(outputMutex);
  if (gathered.empty()) return;
  const std::string text = std::move(gathered);
  gathered.clear();
  writeOut(text);
}

// Keys read from standard input in blocks when it is a pipe or a file.
unsigned char block[4096];
std::size_t blockBegin = 0;
std::size_t blockEnd = 0;
// What a console key gives beyond its first byte (a letter's UTF-8 bytes,
// a repeated key).
std::string queuedKeys;

int nextPipedByte() {
  while (blockBegin == blockEnd) {
    DWORD got = 0;
    if (!::ReadFile(input, block, sizeof block, &got, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return -1;
      failWithError(errorNumberOf(code), "reading the keyboard");
    }
    if (got == 0) return -1;
    blockBegin = 0;
    blockEnd = got;
  }
  return block[blockBegin++];
}

// What keyOf gives for an event that is no key press.
constexpr int kNoKey = -2;

// The key of one key press at the console, or kNoKey for an event that is
// no key press (a key let go, the mouse, a resized window).
int keyOf(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown) return kNoKey;
  switch (key.wVirtualKeyCode) {
    case VK_BACK:
      return '\b';
    case VK_RETURN:
      return '\r';
    case VK_ESCAPE:
      return kClearFieldKey;
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_LWIN:
    case VK_RWIN:
      return kNoKey;  // a modifier alone types nothing
    default:
      break;
  }
  const wchar_t c = key.uChar.UnicodeChar;
  if (c == 0) return kIgnoredKey;        // a cursor or function key
  if (c == 0x15) return kClearFieldKey;  // Ctrl-U
  if (c < 0x80) return c;
  const std::string bytes = toUtf8(std::wstring_view(&c, 1));
  if (bytes.empty()) return kIgnoredKey;
  queuedKeys += bytes.substr(1);
  return static_cast<unsigned char>(bytes[0]);
}

int nextConsoleKey() {
  if (!queuedKeys.empty()) {
    const int key = static_cast<unsigned char>(queuedKeys.front());
    queuedKeys.erase(0, 1);
    return key;
  }
  for (;;) {
    // No read waits for the key: a console event's handler that stops this
    // thread then reads the next key itself, instead of a read left pending
    // here taking it.
    DWORD available = 0;
    if (::WaitForSingleObject(input, INFINITE) == WAIT_FAILED || !::GetNumberOfConsoleInputEvents(input, &available)) {
      failWithError(lastWindowsError(), "reading the keyboard");
    }
    if (available == 0) continue;
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &got)) failWithError(lastWindowsError(), "reading the keyboard");
    if (got == 0 || record.EventType != KEY_EVENT) continue;
    const int key = keyOf(record.Event.KeyEvent);
    if (key == kNoKey) continue;
    // A held key repeats; the repeats come after it.
    for (WORD repeat = 1; repeat < record.Event.KeyEvent.wRepeatCount && key < 0x80; ++repeat) {
      queuedKeys += static_cast<char>(key);
    }
    return key;
  }
}

void restoreModes() {
  const std::lock_guard<std::recursive_mutex> guard(outputMutex);
  if (cursorShaped) {
    writeOut(kCursorDefault);
    cursorShaped = false;
  }
  if (inputModeSaved) {
    ::SetConsoleMode(input, savedInputMode);
    inputModeSaved = false;
  }
  if (outputModeSaved) {
    ::SetConsoleMode(output, savedOutputMode);
    outputModeSaved = false;
  }
}

// A file that a script goes on reading after the run gets the answers the
// run did not use back.
void giveBackUnreadInput() {
  if (blockEnd > blockBegin && !keyboardIsConsole && ::GetFileType(input) == FILE_TYPE_DISK) {
    LARGE_INTEGER back{};
    back.QuadPart = -static_cast<LONGLONG>(blockEnd - blockBegin);
    ::SetFilePointerEx(input, back, nullptr, FILE_CURRENT);
  }
  blockBegin = blockEnd = 0;
}

void finishConsole() {
  flushGathered();
  restoreModes();
  giveBackUnreadInput();
}

}  // namespace

void restoreConsoleOnSignal() {
  flushGathered();
  restoreModes();
}

WindowsConsole::WindowsConsole() {
  input = ::GetStdHandle(STD_INPUT_HANDLE);
  output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  keyboardIsConsole = ::GetConsoleMode(input, &mode) != 0;
  if (keyboardIsConsole) {
    savedInputMode = mode;
    inputModeSaved = true;
    // Single keys without echo; Ctrl-C stays a control event, which ends
    // the run (signal_handlers.h).
    DWORD raw = mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                                           ENABLE_WINDOW_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
    raw |= ENABLE_PROCESSED_INPUT;
    ::SetConsoleMode(input, raw);
  }
  screenIsConsole = ::GetConsoleMode(output, &mode) != 0;
  gathering = !screenIsConsole;
  if (screenIsConsole) {
    savedOutputMode = mode;
    outputModeSaved = true;
    screenTakesSequences =
        ::SetConsoleMode(output, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }
  std::atexit(finishConsole);
}

WindowsConsole::~WindowsConsole() { finishConsole(); }

int WindowsConsole::readByte() {
  flushGathered();
  if (keyboardIsConsole) return nextConsoleKey();
  for (;;) {
    const int key = nextPipedByte();
    if (key < 0) return -1;
    if (const int piped = lineEnds_.keyOf(key); piped >= 0) return piped;
  }
}

void WindowsConsole::clearScreen() {
  if (!screenIsConsole) return;
  if (screenTakesSequences) {
    writeBytes("\x1b[H\x1b[2J");
    return;
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(output, &info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD done = 0;
  ::FillConsoleOutputCharacterW(output, L' ', cells, COORD{0, 0}, &done);
  ::FillConsoleOutputAttribute(output, info.wAttributes, cells, COORD{0, 0}, &done);
  ::SetConsoleCursorPosition(output, COORD{0, 0});
}

void WindowsConsole::showUnderlineCursor() {
  if (!screenIsConsole || !screenTakesSequences) return;
  cursorShaped = true;
  writeBytes(kCursorUnderline);
}

bool WindowsConsole::isInteractive() const { return keyboardIsConsole && screenIsConsole; }

int WindowsConsole::screenColumns() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!screenIsConsole || !::GetConsoleScreenBufferInfo(output, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int WindowsConsole::outputError() {
  flushGathered();
  return firstWriteError;
}

void WindowsConsole::writeBytes(std::string_view bytes) {
  const std::lock_guard<std::recursive_mutex> guard(outputMutex);
  if (!gathering) {
    writeOut(bytes);
    return;
  }
  gathered.append(bytes);
  if (bytes.find('\n') != std::string_view::npos || gathered.size() >= 4096) flushGathered();
}

}  // namespace quorvex
