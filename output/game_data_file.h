#pragma once
// The fields of the game's data file that the program reads and writes: the
// four header sectors at offset 88, and for each sector its 42-byte name
// record at 19152 + 126 (s - 1) and its six warps at 19236 + 126 (s - 1).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/progress.h"
#include "universe/universe_grid.h"

namespace quorvex {

inline constexpr std::size_t kHeaderOffset = 88;
inline constexpr std::size_t kNameOffset = 19152;
inline constexpr std::size_t kWarpOffset = 19236;
inline constexpr std::size_t kSectorStride = 126;
inline constexpr std::size_t kUniverseFileSize = 145122;  // one past sector 1000's last warp byte
// No universe file comes near this; a larger obdata.dat is refused unread.
inline constexpr std::uint64_t kDataFileLimit = std::uint64_t{64} << 20;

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

// Writes every sector's name record and warp block into `image`, growing a
// shorter image to 145122 bytes (zero-filled); every other byte stays. Prints
// the progress line, a dot per 25 sectors.
void patchUniverseImage(std::string& image, const UniverseModel& model, Progress& progress);

}  // namespace quorvex
