#include "nebulae/explode_nebulae.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "universe/close_warps.h"

namespace quorvex {
namespace {

constexpr std::string_view kFederation = "The Federation";
constexpr std::string_view kFerrengi = "The Ferrengi Empire";
// The size factor is single precision: 14.482799530029296875.
constexpr float kSizeFactor = 14.4828f;
constexpr int kInsistOnUnnamed = 10;
constexpr int kAvoidProtectedBelow = 50;

std::string withLength(std::size_t length, std::string_view text) {
  return std::string(1, static_cast<char>(length)) + std::string(text);
}

bool contains(const NebulaName& record, std::string_view text) {
  return std::search(record.begin(), record.end(), text.begin(), text.end()) != record.end();
}

bool holdsProtectedText(const NebulaName& record) {
  return contains(record, kFederation) || contains(record, kFerrengi);
}

void stamp(NebulaName& record, const std::string& text) { writeNebulaName(record, text); }

constexpr std::size_t kCoordinateLength = 5;

// The coordinate text of the cell `at`: "(", the row letter, the column in
// two digits (columns run to 40), ")".
std::array<char, kCoordinateLength> coordinateChars(CellPosition at) {
  return {'(', static_cast<char>('@' + at.y), static_cast<char>('0' + at.x / 10), static_cast<char>('0' + at.x % 10),
          ')'};
}

// Whether each record holds a protected text, asked on every try of a walk
// step: worked out once per record written instead of searched each time.
class ProtectedRecords {
 public:
  explicit ProtectedRecords(const NebulaNameTable& names) : names_(names) { known_.fill(kUnknown); }
  bool holdsProtected(int s) {
    std::int8_t& known = known_[static_cast<std::size_t>(s)];
    if (known == kUnknown) known = holdsProtectedText(names_[s]) ? 1 : 0;
    return known == 1;
  }
  void written(int s) { known_[static_cast<std::size_t>(s)] = kUnknown; }

 private:
  static constexpr std::int8_t kUnknown = -1;
  const NebulaNameTable& names_;
  std::array<std::int8_t, kSectorCount + 1> known_{};
};

// The record a nebula writes on each sector it names, built once per nebula;
// only its coordinate text, when there is one, differs from sector to sector.
struct NebulaRecord {
  NebulaName bytes{};
  std::size_t coordinatesAt = 0;  // 0: no coordinate text
};

NebulaRecord buildNebulaRecord(const std::string& name, int coordinateMode) {
  NebulaRecord record;
  const std::string placeholder(kCoordinateLength, '?');
  writeNebulaName(record.bytes, nebulaRecordText(name, coordinateMode, placeholder));
  if (coordinateMode == -35) record.coordinatesAt = 1;
  if (coordinateMode == 35) record.coordinatesAt = 1 + name.size() + 1;
  return record;
}

// Writes the nebula's record with the coordinate text of sector s's cell,
// cut at the record's end like any text.
void stampNebula(UniverseModel& model, const NebulaRecord& record, int s) {
  NebulaName& target = model.names[s];
  target = record.bytes;
  if (record.coordinatesAt == 0) return;
  const auto coordinates = coordinateChars(model.position[s]);
  for (std::size_t i = 0; i < kCoordinateLength && record.coordinatesAt + i < target.size(); ++i) {
    target[record.coordinatesAt + i] = static_cast<std::uint8_t>(coordinates[i]);
  }
}

// One step of a nebula's walk: the next sector along an open warp.
int walkOneWarp(UniverseModel& model, ProtectedRecords& protectedRecords, int s) {
  const GridCell& cell = model.cellOf(s);
  if (openWarpCount(model.grid, model.position[s].x, model.position[s].y) == 0) return s;
  for (int attempt = 1;; ++attempt) {
    const int target = cell.warp[drawInt(model.random, 6, 1)];
    if (attempt < kAvoidProtectedBelow && protectedRecords.holdsProtected(target)) continue;
    if (target == 0) continue;
    if (attempt <= kInsistOnUnnamed && model.names[target][0] != 0) continue;
    return target;
  }
}

}  // namespace

std::string coordinateText(const UniverseModel& model, int s) {
  const auto chars = coordinateChars(model.position[s]);
  return std::string(chars.begin(), chars.end());
}

std::string federationRecordText() { return withLength(kFederation.size(), kFederation); }

std::string ferrengiRecordText(int coordinateMode, int orientation) {
  const std::string corner = orientation == 1 ? "(Y40)" : "(A01)";
  if (coordinateMode == -35) return withLength(25, corner + " " + std::string(kFerrengi));
  if (coordinateMode == 35) return withLength(25, std::string(kFerrengi) + " " + corner);
  return withLength(kFerrengi.size(), kFerrengi);
}

std::string nebulaRecordText(const std::string& name, int coordinateMode, const std::string& coordinates) {
  if (coordinateMode == -35) return withLength(name.size() + 6, coordinates + " " + name);
  if (coordinateMode == 35) return withLength(name.size() + 6, name + " " + coordinates);
  return withLength(name.size(), name);
}

void explodeNebulae(UniverseModel& model, Progress& progress, NebulaNameSource& names) {
  progress.endLine();
  progress.startLine("Exploding nebulae");

  const RunState& state = model.state;
  for (int s = 1; s <= 10; ++s) stamp(model.names[s], federationRecordText());
  if (isSectorNumber(state.header.ferrengiSector)) {
    stamp(model.names[state.header.ferrengiSector], ferrengiRecordText(state.coordinateMode, state.orientation));
  }
  if (isSectorNumber(state.header.federationSector)) {
    stamp(model.names[state.header.federationSector], federationRecordText());
  }
  progress.addDots(1);

  ProtectedRecords protectedRecords(model.names);
  for (int nebula = 1; nebula <= kNebulaCount; ++nebula) {
    const std::string name = nextNebulaName(names);
    int s = 0;
    do {
      s = drawInt(model.random, kSectorCount, 1);
    } while (model.names[s][0] != 0);
    const int size = 1 + static_cast<int>(nextUniform(model.random) * static_cast<double>(kSizeFactor));
    const NebulaRecord record = buildNebulaRecord(name, state.coordinateMode);
    for (int step = 1; step <= size; ++step) {
      stampNebula(model, record, s);
      protectedRecords.written(s);
      s = walkOneWarp(model, protectedRecords, s);
    }
    if (nebula % 3 != 0) progress.addDots(1);
  }
}

}  // namespace quorvex
