#pragma once
// Reading and writing the fields of the game's data file whose places
// gamefile/game_data_layout.h gives.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/progress.h"
#include "gamefile/game_data_layout.h"
#include "universe/universe_grid.h"

namespace quorvex {

// No universe file comes near this; a larger obdata.dat is refused unread.
inline constexpr std::uint64_t kDataFileLimit = std::uint64_t{64} << 20;

// kDataFileLimit in words for messages: "64 MiB".
inline std::string dataFileLimitText() { return std::to_string(kDataFileLimit >> 20) + " MiB"; }

// The four signed little-endian fields at offset 88; bytes past the end of
// `image` read as 0.
SpecialSectorHeader readSpecialSectorHeader(std::string_view image);

// Describes the first header field that is not a sector number 1..1000 in
// words ("the Ferrengi sector (offset 88) is 0; it must be 1 to 1000"), or
// nothing when all four are.
std::optional<std::string> describeBadHeaderField(const SpecialSectorHeader& header);

// Why the data file `fileName` holding `image` cannot be used, as a whole
// sentence: too short for the header, or a bad header field; nothing when
// the four header sectors are sound.
std::optional<std::string> describeHeaderProblem(std::string_view fileName, std::string_view image);

// The refusal when the data file `fileName` is not in `directory`.
std::string describeMissingDataFile(std::string_view fileName, std::string_view directory);

// The name record of `sector` in the data file image.
// REQUIRES: image holds the sectors (at least kUniverseFileSize bytes), 1 <= sector <= 1000.
NebulaName readNameRecord(std::string_view image, int sector);

// Every sector's name record of the data file image into `names` (entry 0 stays).
// REQUIRES: image holds the sectors (at least kUniverseFileSize bytes).
void readNameRecords(std::string_view image, NebulaNameTable& names);

// Writes every sector's name record and warp block into `image`, growing a
// shorter image to kUniverseFileSize bytes (zero-filled); every other byte stays. Prints
// the progress line, a dot per 25 sectors.
void patchUniverseImage(std::string& image, const UniverseModel& model, Progress& progress);

}  // namespace quorvex
