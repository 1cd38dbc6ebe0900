#include "platform/current_directory.h"

#include <windows.h>

#include <cerrno>

#include "platform/windows/utf16.h"
#include "platform/windows/windows_error.h"

namespace quorvex {

std::string currentDirectoryForMessages() {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring path(size, L'\0');
  const DWORD length = size > 0 ? ::GetCurrentDirectoryW(size, path.data()) : 0;
  if (length == 0 || length >= size) return "the current directory";
  path.resize(length);
  // With forward slashes, which Windows takes as well: the messages show a
  // backslash escaped (shown_text.h), and C:\\Games\\Orb reads badly.
  std::string shown = toUtf8(path);
  for (char& c : shown) {
    if (c == '\\') c = '/';
  }
  return shown;
}

int changeCurrentDirectory(const std::string& path) {
  std::wstring wide;
  if (!toUtf16(path, wide)) return EILSEQ;
  return ::SetCurrentDirectoryW(wide.c_str()) ? 0 : lastWindowsError();
}

}  // namespace quorvex
