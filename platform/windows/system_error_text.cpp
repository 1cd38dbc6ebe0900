/*
 * Carries Windows error codes through the same int that holds errno values, and turns that int
 * back into words. A code with a close errno counterpart becomes that errno; others are moved up
 * by kWindowsErrorBase, so the number alone tells systemErrorText whether to ask strerror or
 * Windows. The two directions must therefore agree on that base.
 */
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/system_error.h"
#include "platform/windows/utf16.h"
#include "platform/windows/windows_error.h"

namespace quorvex {

int errorNumberOf(std::uint32_t code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return EOPNOTSUPP;
    case ERROR_TOO_MANY_LINKS:
      return EMLINK;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    default:
      // Only the low 16 bits survive: 0x80070005 gives kWindowsErrorBase + 5, which
      // systemErrorText later looks up as code 5.
      return kWindowsErrorBase + static_cast<int>(code & 0xffff);
  }
}

// Call it straight after the failed call, since another API call may overwrite the thread's last
// error. A code of zero becomes EIO, so that a failure is not reported with the text for success.
int lastWindowsError() {
  const DWORD code = ::GetLastError();
  return code == ERROR_SUCCESS ? EIO : errorNumberOf(code);
}

std::string systemErrorText(int error) {
  if (error < kWindowsErrorBase) return std::strerror(error);
  const auto code = static_cast<DWORD>(error - kWindowsErrorBase);
  wchar_t* text = nullptr;
  // Windows allocates the buffer and stores its address in `text`, hence the LocalFree below.
  // Inserts such as %1 stay unexpanded because no arguments are passed.
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0 /* the user's language */, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result;
  if (length > 0 && text != nullptr) result = toUtf8(std::wstring_view(text, length));
  if (text != nullptr) ::LocalFree(text);
  // The system's texts end in ".\r\n"; the program's messages go on after them.
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == '.' || result.back() == ' ')) {
    result.pop_back();
  }
  // Empty when Windows has no text for the code, or when the trimming left nothing; the number is
  // shown instead.
  return result.empty() ? "Windows error " + std::to_string(code) : result;
}

}  // namespace quorvex
