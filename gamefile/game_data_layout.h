#pragma once
// Where the fields of the game's data file lie: the four header sectors at
// offset 88, and for each sector its 42-byte name record at 19152 + 126 (s - 1)
// and its six warps at 19236 + 126 (s - 1). Fields are signed 16-bit, low
// byte first. Constants and byte access only, so that a small tool can use
// them without the rest of the program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvex {

inline constexpr std::size_t kHeaderOffset = 88;
inline constexpr std::size_t kHeaderEnd = kHeaderOffset + 8;
inline constexpr std::size_t kNameOffset = 19152;
inline constexpr std::size_t kWarpOffset = 19236;
inline constexpr std::size_t kSectorStride = 126;
inline constexpr std::size_t kUniverseFileSize = 145122;  // one past sector 1000's last warp byte

// The offset of sector s's name record. REQUIRES: 1 <= s <= 1000.
constexpr std::size_t nameRecordOffset(int s) { return kNameOffset + kSectorStride * static_cast<std::size_t>(s - 1); }

// The offset of sector s's warp in direction d. REQUIRES: 1 <= s <= 1000, 1 <= d <= 6.
constexpr std::size_t warpFieldOffset(int s, int d) {
  return kWarpOffset + kSectorStride * static_cast<std::size_t>(s - 1) + 2 * static_cast<std::size_t>(d - 1);
}

// The field at `offset` of `image`; bytes past the end of `image` read as 0.
inline std::int16_t readField(std::string_view image, std::size_t offset) {
  const auto byteAt = [&](std::size_t i) -> unsigned {
    return i < image.size() ? static_cast<unsigned char>(image[i]) : 0u;
  };
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(byteAt(offset) | (byteAt(offset + 1) << 8)));
}

// Stores `value` in the two bytes at `field`, low byte first.
// REQUIRES: both bytes are there.
inline void storeFieldBytes(char* field, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  field[0] = static_cast<char>(bits & 0xff);
  field[1] = static_cast<char>(bits >> 8);
}

// Stores `value` at `offset`; bytes past the end of `image` are not written.
inline void storeField(std::string& image, std::size_t offset, std::int16_t value) {
  if (offset + 1 < image.size()) {
    storeFieldBytes(image.data() + offset, value);
    return;
  }
  const auto bits = static_cast<std::uint16_t>(value);
  if (offset < image.size()) image[offset] = static_cast<char>(bits & 0xff);
}

}  // namespace quorvex
