/*
 * Escapes text byte by byte in one pass; multi-byte UTF-8 sequences go through whole, their bytes
 * being 0x80 or higher.
 */
#include "output/json_text.h"

#include <cstdio>

namespace quorvex {

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      char escape[8];
      // Six characters and the terminator fit in 8.
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace quorvex
