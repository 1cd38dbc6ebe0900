// The cost of the two output files for one universe: patching the data
// file's image in memory and drawing the map.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>

#include "console/progress.h"
#include "gamefile/game_data_file.h"
#include "gamefile/name_record.h"
#include "output/universe_map.h"
#include "universe/build_warps.h"
#include "universe/close_warps.h"
#include "universe/number_sectors.h"

namespace {

using namespace quorvex;

// A lattice with part of its warps closed and a few names, as after a run.
std::unique_ptr<UniverseModel> makeUniverse() {
  auto model = std::make_unique<UniverseModel>();
  model->random.seed = 12345;
  model->state.header = SpecialSectorHeader{500, 600, 700, 800};
  QuietProgress quiet;
  numberSectors(*model, quiet);
  buildAllWarps(*model, quiet);
  closeWarps(*model, quiet, 245);
  for (int s = 1; s <= kSectorCount; s += 7) writeNebulaName(model->names[s], "\x0cSome Nebula");
  return model;
}

void BM_PatchUniverseImage(benchmark::State& state) {
  const auto model = makeUniverse();
  QuietProgress quiet;
  std::string image(kUniverseFileSize, '\x5a');
  for (auto _ : state) {
    patchUniverseImage(image, *model, quiet);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 54000);
}
BENCHMARK(BM_PatchUniverseImage);

void BM_RenderUniverseMap(benchmark::State& state) {
  const auto model = makeUniverse();
  QuietProgress quiet;
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string map = renderUniverseMap(model->grid, quiet);
    size = map.size();
    benchmark::DoNotOptimize(map.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_RenderUniverseMap);

}  // namespace
