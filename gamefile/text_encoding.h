#pragma once
// Text between the game's bytes and the formats the outputs are read in: code
// page 437 as UTF-8, and text inside XML and HTML.

#include <string>
#include <string_view>

namespace quorvex {

// Bytes of the game's character set, code page 437, as UTF-8: 128..255 and
// the control bytes 1..31 and 127 become the characters that code page shows
// for them, byte 0 a blank, every other byte stays.
std::string cp437ToUtf8(std::string_view bytes);

// `text` with &, <, >, " and ' written as XML references.
std::string escapeXml(std::string_view text);

}  // namespace quorvex
