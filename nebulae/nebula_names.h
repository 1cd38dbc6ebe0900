#pragma once
// Where the 58 nebula names come from: the built-in list, or the operator's
// nebulae.txt read item by item.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/byte_source.h"

namespace quorvex {

inline constexpr int kNebulaCount = 58;

extern const std::array<std::string_view, kNebulaCount> builtInNebulaNames;

// How much of nebulae.txt is read: 58 names need far less, and a file of
// any size then costs bounded memory and time.
inline constexpr std::uint64_t kNameFileReadLimit = std::uint64_t{1} << 20;

// Reads the next item of a name file from `file`, taking it and its
// separator and nothing more, and keeps its first `keep` characters: a long
// item costs no memory. Items are separated by commas or line ends (CR,
// CR LF, LF or LF CR); a quoted item keeps its commas and line ends; a byte 1A
// ends the file. Returns nothing when the file ends before an item starts.
std::optional<std::string> readNameItem(ByteSource& file, std::size_t keep = SIZE_MAX);

// The read position in one of the two sources of a run.
struct NebulaNameSource {
  bool useNameFile = false;
  std::unique_ptr<ByteSource> file;             // the name file, when it is used
  std::string place = "reading the name file";  // as a failure names it: "reading nebulae.txt"
  std::size_t builtInPosition = 0;
  std::size_t maxLength = 41;  // nameCharacters(coordinateMode): 35 with coordinates, 41 without
  std::size_t fileNamesTaken = 0;
  // Set when the read limit of the file ended a name before maxLength
  // characters: the nebula's number (1..58) and the name, for a warning.
  std::size_t cutShortNebula = 0;
  std::string cutShortName;
};

// The next name: from the file, cut to maxLength and trimmed of trailing
// blanks; else the next built-in name. Throws RunFailure "Input past end of
// file" when the file has no item left (saying so when the read limit of the
// file is why).
// REQUIRES: fewer than 58 built-in names have been taken; `file` is set
// when useNameFile is.
std::string nextNebulaName(NebulaNameSource& source);

}  // namespace quorvex
