#include "nebulae/explode_nebulae.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "gamefile/name_record.h"
#include "universe/close_warps.h"

namespace quorvex {
namespace {

// The size factor is single precision: 14.482799530029296875.
constexpr float kSizeFactor = 14.4828f;
constexpr int kInsistOnUnnamed = 10;
constexpr int kAvoidProtectedBelow = 50;

bool contains(const NebulaName& record, std::string_view text) {
  // string_view's find looks for the first character with memchr: asked on
  // almost every step of a nebula's walk, a plain search took a third of it.
  const std::string_view bytes(reinterpret_cast<const char*>(record.data()), record.size());
  return bytes.find(text) != std::string_view::npos;
}

bool holdsProtectedText(const NebulaName& record) {
  return contains(record, kFederationName) || contains(record, kFerrengiName);
}

std::string federationRecordText() { return nameRecordText(kFederationName, kNoCoordinates, {}); }

// The Ferrengi record carries the coordinates of its corner, (1, 1) or (40, 25).
std::string ferrengiRecordText(int coordinateMode, int orientation) {
  const CellPosition corner = ferrengiCorner(orientation);
  return nameRecordText(kFerrengiName, coordinateMode, coordinateText(corner));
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

void explodeNebulae(UniverseModel& model, Progress& progress, NebulaNameSource& names) {
  progress.endLine();
  progress.startLine("Exploding nebulae");

  const RunState& state = model.state;
  for (int s = 1; s <= kFederationSpaceSize; ++s) writeNebulaName(model.names[s], federationRecordText());
  if (isSectorNumber(state.header.ferrengiSector)) {
    writeNebulaName(model.names[state.header.ferrengiSector],
                    ferrengiRecordText(state.coordinateMode, state.orientation));
  }
  if (isSectorNumber(state.header.federationSector)) {
    writeNebulaName(model.names[state.header.federationSector], federationRecordText());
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
    const NameRecordPattern record = nameRecordPattern(name, state.coordinateMode);
    for (int step = 1; step <= size; ++step) {
      writeNameRecord(model.names[s], record, model.position[s]);
      protectedRecords.written(s);
      s = walkOneWarp(model, protectedRecords, s);
    }
    if (nebula % 3 != 0) progress.addDots(1);
  }
}

}  // namespace quorvex
