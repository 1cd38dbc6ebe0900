/*
 * Numbers the nebulae by walking the sectors upwards and giving each new name the next number.
 */
#include "output/nebula_index.h"

#include <map>
#include <string>

#include "gamefile/name_record.h"

namespace quorvex {

std::array<int, kSectorCount + 1> nebulaNumbers(const NebulaNameTable& names) {
  std::array<int, kSectorCount + 1> numbers{};
  std::map<std::string, int> known;
  for (int s = 1; s <= kSectorCount; ++s) {
    if (names[s][0] == 0) continue;
    const std::string name = nebulaNameOf(names[s]);
    if (isEmpireName(name)) continue;
    // A known name keeps its number, as emplace does not overwrite; the size before insertion plus
    // 1 numbers a new one, so numbers have no gaps.
    const auto [it, added] = known.emplace(name, static_cast<int>(known.size()) + 1);
    numbers[static_cast<std::size_t>(s)] = it->second;
  }
  numbers[0] = static_cast<int>(known.size());
  return numbers;
}

}  // namespace quorvex
