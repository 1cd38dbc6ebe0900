#include "nebulae/explode_nebulae.h"

#include <algorithm>
#include <cstdint>

#include "app/console.h"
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

// One step of a nebula's walk: the next sector along an open warp.
int walkOneWarp(UniverseModel& model, int s) {
  const GridCell& cell = model.cellOf(s);
  if (openWarpCount(model.grid, model.position[s].x, model.position[s].y) == 0) return s;
  for (int attempt = 1;; ++attempt) {
    const int target = cell.warp[drawInt(model.random, 6, 1)];
    if (attempt < kAvoidProtectedBelow && holdsProtectedText(model.names[target])) continue;
    if (target == 0) continue;
    if (attempt <= kInsistOnUnnamed && model.names[target][0] != 0) continue;
    return target;
  }
}

}  // namespace

std::string coordinateText(const UniverseModel& model, int s) {
  const CellPosition at = model.position[s];
  std::string text = "(";
  text += static_cast<char>('@' + at.y);
  if (at.x < 10) text += '0';
  text += std::to_string(at.x);
  text += ')';
  return text;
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

void explodeNebulae(UniverseModel& model, ConsoleDevice& console, NebulaNameSource& names) {
  printLine(console, "");
  printLine(console, "            Exploding nebulae;");

  const RunState& state = model.state;
  for (int s = 1; s <= 10; ++s) stamp(model.names[s], federationRecordText());
  if (isSectorNumber(state.header.ferrengiSector)) {
    stamp(model.names[state.header.ferrengiSector], ferrengiRecordText(state.coordinateMode, state.orientation));
  }
  if (isSectorNumber(state.header.federationSector)) {
    stamp(model.names[state.header.federationSector], federationRecordText());
  }
  printLine(console, ".;");

  for (int nebula = 1; nebula <= kNebulaCount; ++nebula) {
    const std::string name = nextNebulaName(names);
    int s = 0;
    do {
      s = drawInt(model.random, kSectorCount, 1);
    } while (model.names[s][0] != 0);
    const int size = 1 + static_cast<int>(nextUniform(model.random) * static_cast<double>(kSizeFactor));
    for (int step = 1; step <= size; ++step) {
      const std::string coordinates = state.coordinateMode == 41 ? std::string() : coordinateText(model, s);
      stamp(model.names[s], nebulaRecordText(name, state.coordinateMode, coordinates));
      s = walkOneWarp(model, s);
    }
    if (nebula % 3 != 0) printLine(console, ".;");
  }
}

}  // namespace quorvex
