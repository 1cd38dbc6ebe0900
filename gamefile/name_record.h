#pragma once
// A sector's 42-byte name record (NebulaName): byte 0 the length, then the
// text. A nebula's text may carry the "(B07)" coordinates of the sector's
// cell, before or after the name, as the run's coordinate mode says. Built
// when the nebulae are named; read back by the check, the map view, the SVG
// and the export.

#include <cstddef>
#include <string>
#include <string_view>

#include "universe/universe_grid.h"

namespace quorvex {

// The two names no nebula carries: sectors 1..10 and the Federation sector
// are "The Federation", the Ferrengi sector "The Ferrengi Empire".
inline constexpr std::string_view kFederationName = "The Federation";
inline constexpr std::string_view kFerrengiName = "The Ferrengi Empire";

// Whether `name` is one of those two.
bool isEmpireName(std::string_view name);

// The letter of row y: A for row 1 ... Y for row 25.
constexpr char rowLetter(int y) { return static_cast<char>('@' + y); }

inline constexpr std::size_t kCoordinateLength = 5;

// The coordinate text of the cell `at`: "(", the row letter, the column in
// two digits (columns run to 40), ")".
std::string coordinateText(CellPosition at);

// The coordinate text of sector s's cell.
std::string coordinateText(const UniverseModel& model, int s);

// Whether `text` is a coordinate text "(A00)" to "(Y49)".
bool isCoordinateText(std::string_view text);

// Stores the first 42 bytes of `text` (length byte first) in `record` and
// blanks the rest.
void writeNebulaName(NebulaName& record, std::string_view text);

// The record text, length byte first: `name` with `coordinates` and a blank
// before or after it, or the name alone, as `coordinateMode` says.
std::string nameRecordText(std::string_view name, int coordinateMode, std::string_view coordinates);

// The record of a nebula, built once and written on each sector it names;
// only its coordinate text, when there is one, differs from sector to sector.
struct NameRecordPattern {
  NebulaName bytes{};
  std::size_t coordinatesAt = 0;  // 0: no coordinate text
};

NameRecordPattern nameRecordPattern(std::string_view name, int coordinateMode);

// Writes `pattern` into `record` with the coordinate text of the cell `at`,
// cut at the record's end like any text.
void writeNameRecord(NebulaName& record, const NameRecordPattern& pattern, CellPosition at);

// The text of a record: as many bytes as its length byte says, at most 41.
std::string recordText(const NebulaName& record);

// The nebula a name record belongs to: its text without the "(B07)"
// coordinates and their blank, before or after the name.
std::string nebulaNameOf(const NebulaName& record);

}  // namespace quorvex
