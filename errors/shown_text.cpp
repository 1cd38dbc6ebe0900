/*
 * Turns outside bytes into printable text in one pass from left to right. shownText sorts what it
 * meets into backslash, printable ASCII, control byte or UTF-8 sequence; utf8SequenceLength
 * decides whether a sequence may pass whole, and letterEscape and appendHexEscape supply the
 * escapes for the rest.
 */
#include "errors/shown_text.h"

namespace quorvex {
namespace {

void appendHexEscape(std::string& out, unsigned char byte) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xf];
}

// The length of the valid UTF-8 sequence that starts `text`, or 0 when it
// starts with a byte that begins none (overlong forms, surrogates and code
// points above U+10FFFF are not valid).
std::size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Read before the size check below, so `text` must not be empty.
  const unsigned char first = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (first >= 0xc2 && first <= 0xdf) {
    length = 2;
  } else if (first >= 0xe0 && first <= 0xef) {
    length = 3;
    // The first byte alone would let in too much, so the second byte's range is narrowed: e0 9f bf
    // would be an overlong U+07FF, and ed a0 80 the surrogate U+D800.
    if (first == 0xe0) low = 0xa0;
    if (first == 0xed) high = 0x9f;
  } else if (first >= 0xf0 && first <= 0xf4) {
    length = 4;
    if (first == 0xf0) low = 0x90;
    if (first == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return length;
}

char letterEscape(unsigned char byte) {
  switch (byte) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\v':
      return 'v';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    default:
      return 0;
  }
}

}  // namespace

std::string shownText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\\') {
      // Doubled so that a backslash followed by an n in the text stays distinct from an escaped
      // newline.
      out += "\\\\";
      ++i;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += static_cast<char>(byte);
      ++i;
    } else if (const char letter = letterEscape(byte)) {
      out += '\\';
      out += letter;
      ++i;
    } else if (byte < 0x80) {
      appendHexEscape(out, byte);
      ++i;
    } else if (const std::size_t length = utf8SequenceLength(text.substr(i));
               length != 0 && !(byte == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f)) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // Invalid UTF-8 byte by byte; a C1 control as its two bytes.
      const std::size_t escaped = utf8SequenceLength(text.substr(i)) == 2 ? 2 : 1;
      // A valid two-byte sequence gets here only as a C1 control, so c2 85 comes out as \xc2\x85;
      // a stray ff takes one byte, and the scan resumes right after it.
      for (std::size_t k = 0; k < escaped; ++k) appendHexEscape(out, static_cast<unsigned char>(text[i + k]));
      i += escaped;
    }
  }
  return out;
}

}  // namespace quorvex
