/*
 * Moves header sectors, name records and warps between the data file's bytes and the program's
 * types, and words the refusals of an unusable file. The header can be read from an image of any
 * length, since readField gives 0 past the end, but the name record readers copy unchecked and
 * rely on the caller for a full image. patchUniverseImage makes its own room before it overwrites
 * names and warps.
 */
#include "gamefile/game_data_file.h"

#include <algorithm>
#include <cstring>

namespace quorvex {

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
  // Advances with the array, so the entries must stand in the order of the header's fields:
  // southwest, the third, is reported at 88 + 2 + 2 = 92.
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
  // Tested before the fields: the missing bytes of a shorter image would read as 0 and be reported
  // as a bad sector number.
  if (image.size() < kHeaderEnd) {
    return std::string(fileName) + " is " + std::to_string(image.size()) + (image.size() == 1 ? " byte" : " bytes") +
           " long: too short for the four header sectors at offsets " + std::to_string(kHeaderOffset) + " to " +
           std::to_string(kHeaderEnd - 1);
  }
  if (auto problem = describeBadHeaderField(readSpecialSectorHeader(image))) {
    // Out-of-range fields most often mean some other file under the name.
    return std::string(fileName) + ": " + *problem + "; is this the game's data file?";
  }
  return std::nullopt;
}

std::string describeMissingDataFile(std::string_view fileName, std::string_view directory) {
  return std::string(fileName) + " not found in " + std::string(directory) +
         ": run Quorvex in the game's directory, after the universe generator has written " + std::string(fileName);
}

NebulaName readNameRecord(std::string_view image, int sector) {
  NebulaName record;
  // No bounds check here: sector 1000's record starts at 19152 + 126 * 999 = 145026 and ends
  // before 145068, inside a full image.
  std::memcpy(record.data(), image.data() + nameRecordOffset(sector), record.size());
  return record;
}

void readNameRecords(std::string_view image, NebulaNameTable& names) {
  for (int s = 1; s <= kSectorCount; ++s) names[s] = readNameRecord(image, s);
}

void patchUniverseImage(std::string& image, const UniverseModel& model, Progress& progress) {
  progress.endLine();
  progress.startLine("Writing new universe");
  // Only ever grows, so a longer file keeps its tail. It must come before the pointer below is
  // taken, because resizing may move the bytes.
  if (image.size() < kUniverseFileSize) image.resize(kUniverseFileSize, '\0');
  // From here every field lies inside the image.
  char* const bytes = image.data();
  for (int s = 1; s <= kSectorCount; ++s) {
    const NebulaName& name = model.names[s];
    std::memcpy(bytes + nameRecordOffset(s), name.data(), name.size());
    const GridCell& cell = model.cellOf(s);
    for (Direction d = 1; d <= 6; ++d) {
      storeFieldBytes(bytes + warpFieldOffset(s, d), cell.warp[d]);
    }
    if (s % 25 == 0) progress.addDots(1);
  }
}

}  // namespace quorvex
