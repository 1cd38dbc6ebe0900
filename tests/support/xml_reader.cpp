/*
 * Turns an XML document into a flat list of its elements by recursive descent. A first pass checks
 * every byte's encoding; then a single cursor moves forward through the text, and each parsing
 * step starts at the cursor and leaves it just behind what it consumed. Nested elements recurse
 * but land in one shared list, so the result does not record which element contains which. The
 * first fault throws with the cursor's byte position, and no partial list is returned.
 */
#include "support/xml_reader.h"

#include <cctype>
#include <cstddef>
#include <stdexcept>

namespace quorvex::testing {
namespace {

// Good for one read() per object, since the collected elements are not cleared between calls. The
// document is only viewed, so its bytes must outlive the reader.
class XmlReader {
 public:
  explicit XmlReader(std::string_view document) : doc_(document) {}

  std::vector<XmlElement> read() {
    checkCharacters();
    // A declaration is accepted only at byte 0; after a blank or comment, "<?" reaches element(),
    // where name() refuses it.
    if (doc_.substr(0, 5) == "<?xml") skipPast("?>");
    bool rootSeen = false;
    for (;;) {
      skipBlanks();
      if (at_ >= doc_.size()) break;
      // Tested before the root checks, so comments may stand on either side of the root element.
      if (doc_.substr(at_, 4) == "<!--") {
        skipComment();
        continue;
      }
      if (rootSeen) fail("content after the root element");
      if (doc_[at_] != '<') fail("text outside the root element");
      element();
      rootSeen = true;
    }
    if (!rootSeen) fail("no root element");
    return elements_;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error(what + " at byte " + std::to_string(at_));
  }

  // Valid UTF-8 of characters XML allows.
  void checkCharacters() {
    for (std::size_t i = 0; i < doc_.size();) {
      const auto lead = static_cast<unsigned char>(doc_[i]);
      // The lead byte's top bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray
      // continuation byte such as 0x80 matches no pattern and gives 0.
      std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
      if (length == 0 || i + length > doc_.size()) {
        at_ = i;
        fail("bad UTF-8 lead byte");
      }
      // The mask keeps the lead's payload bits, 0x1F for two bytes. C3 A9 gives 3, then (3 << 6) |
      // 0x29 = 0xE9.
      char32_t c = length == 1 ? lead : lead & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(doc_[i + k]);
        if ((next >> 6) != 2) {
          at_ = i;
          fail("bad UTF-8 continuation");
        }
        c = (c << 6) | (next & 0x3F);
      }
      // Smallest code point that needs each length, indexed by length. C0 80 decodes to 0, below
      // 0x80, and is refused.
      const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      at_ = i;
      if (c < least[length]) fail("overlong UTF-8");
      if ((c < 0x20 && c != 9 && c != 10 && c != 13) || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF ||
          c > 0x10FFFF) {
        fail("character not allowed in XML");
      }
      i += length;
    }
    // The check borrowed the cursor for error positions; parsing has to start from the beginning.
    at_ = 0;
  }

  void skipBlanks() {
    while (at_ < doc_.size() && std::string_view(" \t\r\n").find(doc_[at_]) != std::string_view::npos) ++at_;
  }
  void skipPast(std::string_view end) {
    const std::size_t found = doc_.find(end, at_);
    if (found == std::string_view::npos) fail("unterminated construct");
    at_ = found + end.size();
  }
  void skipComment() {
    // The search starts behind the four-character opener, so "<!-->" does not close itself.
    const std::size_t end = doc_.find("-->", at_ + 4);
    if (end == std::string_view::npos) fail("unterminated comment");
    if (doc_.substr(at_ + 4, end - at_ - 4).find("--") != std::string_view::npos) fail("-- inside a comment");
    at_ = end + 3;
  }
  void expect(char c) {
    if (at_ >= doc_.size() || doc_[at_] != c) fail(std::string("expected '") + c + "'");
    ++at_;
  }

  std::string name() {
    // The cast matters because std::isalpha is undefined for negative char values, which UTF-8
    // bytes can be.
    const auto isStart = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':'; };
    const auto isPart = [&](char c) {
      return isStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
    };
    if (at_ >= doc_.size() || !isStart(doc_[at_])) fail("expected a name");
    const std::size_t start = at_;
    while (at_ < doc_.size() && isPart(doc_[at_])) ++at_;
    return std::string(doc_.substr(start, at_ - start));
  }

  // Resolves the reference at `at_` (which is '&').
  std::string reference() {
    const std::size_t end = doc_.find(';', at_);
    // The limit leaves at most nine characters between '&' and ';', so the largest number is
    // 0xFFFFFFF and std::stoul cannot overflow.
    if (end == std::string_view::npos || end - at_ > 10) fail("bad reference");
    const std::string_view body = doc_.substr(at_ + 1, end - at_ - 1);
    at_ = end + 1;
    static const std::map<std::string_view, std::string> named = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
    if (const auto it = named.find(body); it != named.end()) return it->second;
    if (body.size() >= 2 && body[0] == '#') {
      const bool hex = body[1] == 'x';
      const std::string digits(body.substr(hex ? 2 : 1));
      if (digits.empty() ||
          digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
        fail("bad character reference");
      }
      const unsigned long code = std::stoul(digits, nullptr, hex ? 16 : 10);
      if (code < 0x20 && code != 9 && code != 10 && code != 13) fail("reference to a forbidden character");
      if (code < 0x80) return std::string(1, static_cast<char>(code));
      return "?";  // not needed by this picture
    }
    fail("unknown entity");
  }

  std::string attributeValue() {
    if (at_ >= doc_.size() || (doc_[at_] != '"' && doc_[at_] != '\'')) fail("attribute value not quoted");
    // Only the same quote ends the value; the other kind may appear inside it.
    const char quote = doc_[at_++];
    std::string value;
    while (at_ < doc_.size() && doc_[at_] != quote) {
      if (doc_[at_] == '<') fail("'<' in an attribute value");
      if (doc_[at_] == '&') {
        value += reference();
      } else {
        value += doc_[at_++];
      }
    }
    expect(quote);
    return value;
  }

  void element() {
    expect('<');
    // An index, not a reference: nested elements append to the same vector and may reallocate it.
    const std::size_t index = elements_.size();
    elements_.push_back({name(), {}, {}});
    for (;;) {
      const std::size_t before = at_;
      skipBlanks();
      if (at_ < doc_.size() && (doc_[at_] == '/' || doc_[at_] == '>')) break;
      // The cursor has not moved, so no blank came first: a="1"b="2" fails at b, while "<a/>" has
      // already left the loop.
      if (at_ == before) fail("attributes need blanks between them");
      const std::string attribute = name();
      skipBlanks();
      expect('=');
      skipBlanks();
      // emplace keeps the first value and returns false when the name is already present.
      if (!elements_[index].attributes.emplace(attribute, attributeValue()).second) fail("repeated attribute");
    }
    if (doc_[at_] == '/') {
      ++at_;
      expect('>');
      return;
    }
    expect('>');
    for (;;) {
      if (at_ >= doc_.size()) fail("unclosed element " + elements_[index].name);
      // Must come before the plain '<' case, which would take an end tag for a child.
      if (doc_.substr(at_, 2) == "</") {
        at_ += 2;
        if (name() != elements_[index].name) fail("end tag does not match " + elements_[index].name);
        skipBlanks();
        expect('>');
        return;
      }
      if (doc_.substr(at_, 4) == "<!--") {
        skipComment();
      } else if (doc_[at_] == '<') {
        element();
      } else if (doc_[at_] == '&') {
        elements_[index].text += reference();
      } else {
        if (doc_.substr(at_, 3) == "]]>") fail("]]> in text");
        // Text around children is joined: "a<b>c</b>d" leaves "ad" here and "c" in the child.
        elements_[index].text += doc_[at_++];
      }
    }
  }

  std::string_view doc_;
  std::size_t at_ = 0;
  std::vector<XmlElement> elements_;
};

}  // namespace

// The returned elements own their strings, so they stay valid after the document is gone.
std::vector<XmlElement> parseXml(std::string_view document) { return XmlReader(document).read(); }

}  // namespace quorvex::testing
