// Fuzzes the name file reader. The first byte picks the name length (odd:
// 35, with coordinates; even: 41), the rest is the file. Every input must
// end, take no byte past the file's end, and give the same items as a
// byte-at-a-time reading of the item rules below; the names taken for the 58 nebulae are
// those items cut to the name length without trailing blanks.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/run_failure.h"
#include "nebulae/nebula_names.h"

namespace {

using quorvex::kNebulaCount;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "name reader fuzzer: %s\n", what);
    std::abort();
  }
}

std::string trimmedPlain(const std::string& item) {
  std::size_t first = 0;
  while (first < item.size() && (item[first] == ' ' || item[first] == '\t')) ++first;
  std::size_t end = item.size();
  while (end > first && item[end - 1] == ' ') --end;
  return item.substr(first, end - first);
}

// The items of the whole file, read one byte at a time as a small machine:
// between items blanks are skipped; a double quote opens a quoted item that
// runs to the next quote; anything else starts a plain item that runs to a
// comma or a line end, dropping NULs. A line end is CR or LF, joined by the
// other one of the pair right after it.
std::vector<std::string> referenceItems(std::string_view file) {
  enum class State { kBetween, kQuoted, kAfterQuote, kPlain };
  std::vector<std::string> items;
  State state = State::kBetween;
  std::string item;
  char joinsLineEnd = 0;  // after a line end: the byte that would join it
  const auto endLine = [&joinsLineEnd](char c) { joinsLineEnd = c == '\r' ? '\n' : '\r'; };
  for (std::size_t i = 0; i < file.size(); ++i) {
    const char c = file[i];
    if (c == '\x1a') break;
    const bool joined = joinsLineEnd != 0 && c == joinsLineEnd;
    joinsLineEnd = 0;
    switch (state) {
      case State::kBetween:
        if (joined || c == ' ') break;
        if (c == '"') {
          state = State::kQuoted;
          break;
        }
        state = State::kPlain;
        [[fallthrough]];
      case State::kPlain:
        if (c == ',' || c == '\r' || c == '\n') {
          items.push_back(trimmedPlain(item));
          item.clear();
          state = State::kBetween;
          if (c != ',') endLine(c);
        } else if (c != '\0') {
          item += c;
        }
        break;
      case State::kQuoted:
        if (c == '"') {
          state = State::kAfterQuote;
        } else if (c != '\0') {
          item += c;
        }
        break;
      case State::kAfterQuote:
        if (c == ' ') break;
        items.push_back(item);
        item.clear();
        state = State::kBetween;
        if (c == '\r' || c == '\n') {
          endLine(c);
        } else if (c != ',') {
          --i;  // this byte begins the next item
        }
        break;
    }
  }
  if (state == State::kPlain) items.push_back(trimmedPlain(item));
  if (state == State::kQuoted || state == State::kAfterQuote) items.push_back(item);
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t maxLength = (data[0] & 1) != 0 ? 35 : 41;
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::vector<std::string> expected = referenceItems(file);
  std::vector<std::string> items;
  quorvex::StringByteSource bytes{std::string(file)};
  for (;;) {
    const std::size_t before = bytes.taken();
    std::optional<std::string> item = quorvex::readNameItem(bytes);
    check(bytes.taken() <= file.size(), "taken past the end of the file");
    if (!item) {
      check(bytes.taken() >= before, "position moved back");
      check(!quorvex::readNameItem(bytes), "an item after the end of the file");
      break;
    }
    check(bytes.taken() > before, "an item that consumed no byte");
    check(item->find('\0') == std::string::npos, "a NUL byte in an item");
    check(item->find('\x1a') == std::string::npos, "a 1A byte in an item");
    items.push_back(std::move(*item));
  }
  check(items == expected, "items differ from the item rules");

  quorvex::NebulaNameSource source;
  source.useNameFile = true;
  source.file = std::make_unique<quorvex::StringByteSource>(std::string(file));
  source.place = "reading nebulae.txt";
  source.maxLength = maxLength;
  std::size_t names = 0;
  for (int n = 1; n <= kNebulaCount; ++n) {
    std::string name;
    try {
      name = quorvex::nextNebulaName(source);
    } catch (const quorvex::RunFailure& failure) {
      check(std::strcmp(failure.what(), "Input past end of file (reading nebulae.txt)") == 0, "wrong failure text");
      check(names == expected.size(), "the file ran out before its last item");
      break;
    }
    check(names < expected.size(), "a name beyond the file's items");
    check(name.size() <= maxLength, "a name longer than the name length");
    check(name.empty() || name.back() != ' ', "a name ending in a blank");
    std::string cut = expected[names].substr(0, maxLength);
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    check(name == cut, "a name that is not its item cut and trimmed");
    ++names;
  }
  check(names <= static_cast<std::size_t>(kNebulaCount), "more than 58 names");
  return 0;
}
