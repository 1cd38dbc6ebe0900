#pragma once
// The program's text is UTF-8; Windows takes and gives names as UTF-16.

#include <string>
#include <string_view>

namespace quorvex {

// `text` as UTF-16; false when it is no valid UTF-8 (a name that no Windows
// file can have).
bool toUtf16(std::string_view text, std::wstring& wide);

// `wide` as UTF-8; a lone surrogate (which no valid name holds) becomes U+FFFD.
std::string toUtf8(std::wstring_view wide);

}  // namespace quorvex
