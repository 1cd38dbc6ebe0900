/*
 * Converts between UTF-8 and UTF-16 in two passes: the first call measures, the second fills a
 * buffer of that size. Lengths are passed explicitly, so the input needs no terminating null.
 */
#include "platform/windows/utf16.h"

#include <windows.h>

namespace quorvex {

bool toUtf16(std::string_view text, std::wstring& wide) {
  wide.clear();
  // The API fails on a length of 0, which would make empty text look like invalid UTF-8.
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<std::size_t>(length));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length) == length;
}

std::string toUtf8(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

}  // namespace quorvex
