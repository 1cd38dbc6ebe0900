/*
 * Builds name records as length-prefixed text cut or blank-padded to 42 bytes, and takes them
 * apart again. For a nebula, nameRecordPattern lays the record out once with placeholder
 * coordinates, and writeNameRecord copies it and fills in each cell's own.
 */
#include "gamefile/name_record.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace quorvex {
namespace {

std::array<char, kCoordinateLength> coordinateChars(CellPosition at) {
  return {'(', rowLetter(at.y), static_cast<char>('0' + at.x / 10), static_cast<char>('0' + at.x % 10), ')'};
}

// The length does not count its own byte, and it stays the full length even when writeNebulaName
// later cuts the text.
std::string withLength(std::size_t length, std::string_view text) {
  return std::string(1, static_cast<char>(length)) + std::string(text);
}

}  // namespace

bool isEmpireName(std::string_view name) { return name == kFederationName || name == kFerrengiName; }

std::string coordinateText(CellPosition at) {
  const auto chars = coordinateChars(at);
  return std::string(chars.begin(), chars.end());
}

std::string coordinateText(const UniverseModel& model, int s) { return coordinateText(model.position[s]); }

// Wider than the grid, whose columns are 1 to 40: "(A00)" and "(Y49)" pass too.
bool isCoordinateText(std::string_view text) {
  return text.size() == kCoordinateLength && text[0] == '(' && text[1] >= 'A' && text[1] <= 'Y' && text[2] >= '0' &&
         text[2] <= '4' && text[3] >= '0' && text[3] <= '9' && text[4] == ')';
}

void writeNebulaName(NebulaName& record, std::string_view text) {
  record.fill(' ');
  const std::size_t n = std::min(text.size(), record.size());
  std::copy_n(text.begin(), n, record.begin());
}

std::string nameRecordText(std::string_view name, int coordinateMode, std::string_view coordinates) {
  if (!hasCoordinates(coordinateMode)) return withLength(name.size(), name);
  const std::string named(name);
  const std::string placed(coordinates);
  return withLength(name.size() + kCoordinateLength + 1,
                    coordinateMode == kCoordinatesBefore ? placed + " " + named : named + " " + placed);
}

NameRecordPattern nameRecordPattern(std::string_view name, int coordinateMode) {
  NameRecordPattern pattern;
  // As wide as real coordinates, so the length byte and every position already fit.
  const std::string placeholder(kCoordinateLength, '?');
  writeNebulaName(pattern.bytes, nameRecordText(name, coordinateMode, placeholder));
  if (hasCoordinates(coordinateMode)) {
    // Skips the length byte, and in the second case the name and its blank too: "Vesta" puts the
    // coordinates at 1 + 5 + 1 = 7.
    pattern.coordinatesAt = coordinateMode == kCoordinatesBefore ? 1 : 1 + name.size() + 1;
  }
  return pattern;
}

void writeNameRecord(NebulaName& record, const NameRecordPattern& pattern, CellPosition at) {
  record = pattern.bytes;
  if (pattern.coordinatesAt == 0) return;
  const auto coordinates = coordinateChars(at);
  // A 37-character name puts trailing coordinates at 39, so only their first three characters fit.
  for (std::size_t i = 0; i < kCoordinateLength && pattern.coordinatesAt + i < record.size(); ++i) {
    record[pattern.coordinatesAt + i] = static_cast<std::uint8_t>(coordinates[i]);
  }
}

std::string recordText(const NebulaName& record) {
  // The length byte may exceed what the record holds, so it is capped at the 41 bytes behind it.
  const std::size_t length = std::min<std::size_t>(record[0], kNameRecordSize - 1);
  return std::string(record.begin() + 1, record.begin() + 1 + static_cast<std::ptrdiff_t>(length));
}

std::string nebulaNameOf(const NebulaName& record) {
  std::string text = recordText(record);
  const std::string_view view = text;
  // Five coordinate characters and the blank make six: "(B07) Vesta" gives "Vesta". Coordinates
  // cut off at the record's end are not recognised and stay in the name.
  if (view.size() >= 6 && isCoordinateText(view.substr(0, 5)) && view[5] == ' ') return text.substr(6);
  if (view.size() >= 6 && isCoordinateText(view.substr(view.size() - 5)) && view[view.size() - 6] == ' ') {
    return text.substr(0, text.size() - 6);
  }
  return text;
}

}  // namespace quorvex
