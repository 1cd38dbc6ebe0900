#pragma once
// Where the 58 nebula names come from: the built-in list, or the operator's
// nebulae.txt read item by item.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

inline constexpr int kNebulaCount = 58;

extern const std::array<std::string_view, kNebulaCount> builtInNebulaNames;

// Reads the next item of a name file held in `data`, starting at `position`,
// and moves `position` past it and its separator. Items are separated by
// commas or CR LF; a quoted item keeps its commas and line ends; a byte 1A
// ends the file. Returns nothing when the file ends before an item starts.
std::optional<std::string> readNameItem(std::string_view data, std::size_t& position);

// The read position in one of the two sources of a run.
struct NebulaNameSource {
  bool useNameFile = false;
  std::string fileBytes;  // the whole name file, when it is used
  std::size_t filePosition = 0;
  std::size_t builtInPosition = 0;
  std::size_t maxLength = 41;  // |coordinateMode|: 35 with coordinates, 41 without
};

// The next name: from the file, cut to maxLength and trimmed of trailing
// blanks; else the next built-in name. Throws RunFailure "Input past end of
// file" when the file has no item left.
// REQUIRES: fewer than 58 built-in names have been taken.
std::string nextNebulaName(NebulaNameSource& source);

}  // namespace quorvex
