/*
 * Reads and patches the fixed fields of the game's data file in a byte image held in memory;
 * loading and saving it is left to the caller. Fields are taken apart and put together byte by
 * byte, so the host's byte order does not matter. The header is checked for length before its
 * sectors are judged, and patching overwrites the names and warps of all sectors from the model.
 */
#include "output/game_data_file.h"

#include <algorithm>

namespace quorvex {
namespace {

// Bytes E8 03 give 0x03E8, which is 1000, and FF FF give -1. The cast to unsigned char keeps a
// byte of 80 hex or more from being sign-extended into the upper half.
std::int16_t readField(std::string_view image, std::size_t offset) {
  const auto byteAt = [&](std::size_t i) -> unsigned {
    return i < image.size() ? static_cast<unsigned char>(image[i]) : 0u;
  };
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(byteAt(offset) | (byteAt(offset + 1) << 8)));
}

// Checks no bounds: the image must already reach offset + 1.
void storeField(std::string& image, std::size_t offset, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  image[offset] = static_cast<char>(bits & 0xff);
  image[offset + 1] = static_cast<char>(bits >> 8);
}

}  // namespace

SpecialSectorHeader readSpecialSectorHeader(std::string_view image) {
  SpecialSectorHeader header;
  header.ferrengiSector = readField(image, kHeaderOffset);
  header.federationSector = readField(image, kHeaderOffset + 2);
  header.southwestSector = readField(image, kHeaderOffset + 4);
  header.northeastSector = readField(image, kHeaderOffset + 6);
  return header;
}

std::optional<std::string> describeBadHeaderField(const SpecialSectorHeader& header) {
  const struct {
    const char* name;
    std::int16_t value;
  } fields[] = {{"Ferrengi", header.ferrengiSector},
                {"Federation", header.federationSector},
                {"southwest", header.southwestSector},
                {"northeast", header.northeastSector}};
  // Advances with the loop, so the table above must stay in file order: a bad Federation sector is
  // reported at 88 + 2 = 90.
  std::size_t offset = kHeaderOffset;
  for (const auto& field : fields) {
    if (!isSectorNumber(field.value)) {
      return std::string("the ") + field.name + " sector (offset " + std::to_string(offset) + ") is " +
             std::to_string(field.value) + "; it must be 1 to " + std::to_string(kSectorCount);
    }
    offset += 2;
  }
  return std::nullopt;
}

std::optional<std::string> describeHeaderProblem(std::string_view fileName, std::string_view image) {
  constexpr std::size_t kHeaderEnd = kHeaderOffset + 8;
  // Must come before the field check: bytes past the end read as 0, so an 88-byte file would be
  // reported as having Ferrengi sector 0 instead of being too short.
  if (image.size() < kHeaderEnd) {
    return std::string(fileName) + " is " + std::to_string(image.size()) + (image.size() == 1 ? " byte" : " bytes") +
           " long: too short for the four header sectors at offsets " + std::to_string(kHeaderOffset) + " to " +
           std::to_string(kHeaderEnd - 1);
  }
  if (auto problem = describeBadHeaderField(readSpecialSectorHeader(image))) {
    return std::string(fileName) + ": " + *problem;
  }
  return std::nullopt;
}

std::string describeMissingDataFile(std::string_view fileName, std::string_view directory) {
  return std::string(fileName) + " not found in " + std::string(directory) +
         ": run Quorvex in the game's directory, after the universe generator has written " + std::string(fileName);
}

void patchUniverseImage(std::string& image, const UniverseModel& model, Progress& progress) {
  progress.endLine();
  progress.startLine("Writing new universe");
  // Growing comes first because the writes below check no bounds. The last byte written, in sector
  // 1000's sixth warp, is at 19236 + 125874 + 11 = 145121, the end of a grown image. A longer
  // image keeps its tail.
  if (image.size() < kUniverseFileSize) image.resize(kUniverseFileSize, '\0');
  for (int s = 1; s <= kSectorCount; ++s) {
    // Sector 2 lies 126 bytes on: its name at 19278, its warps from 19362.
    const std::size_t stride = kSectorStride * static_cast<std::size_t>(s - 1);
    const NebulaName& name = model.names[s];
    std::copy(name.begin(), name.end(), image.begin() + static_cast<std::ptrdiff_t>(kNameOffset + stride));
    const GridCell& cell = model.cellOf(s);
    for (Direction d = 1; d <= 6; ++d) {
      storeField(image, kWarpOffset + stride + 2 * static_cast<std::size_t>(d - 1), cell.warp[d]);
    }
    if (s % 25 == 0) progress.addDots(1);
  }
}

}  // namespace quorvex
