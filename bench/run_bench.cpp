// Beyond the layout: nebula growth on its own, and a whole run in memory
// (the dialogue answered by options, every phase, the data file patched and
// the map drawn, on an in-memory file system), at factors 5, 250 and 1800.
// The process's own start, reading and writing are left to whole-process
// timing (scripts/bench-whole-run).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_sequence.h"
#include "bench/saved_models.h"
#include "console/progress.h"
#include "errors/run_failure.h"
#include "gamefile/game_data_file.h"
#include "nebulae/explode_nebulae.h"
#include "platform/console_device.h"
#include "tests/support/memory_file_system.h"
#include "tools/sample_universe_image.h"
#include "universe/lay_out_universe.h"

namespace {

using namespace quorvex;

constexpr unsigned kSeeds = 8;

// The console of a run nobody watches: it shows nothing and has no keys.
class SilentConsole : public ConsoleDevice {
 public:
  int readByte() override { return -1; }
  void clearScreen() override {}
  void showUnderlineCursor() override {}
  bool isInteractive() const override { return false; }

 protected:
  void writeBytes(std::string_view /*bytes*/) override {}
};

// The model of a run with `seed` as nebula growth receives it, or none when
// continuity assurance gives up on that maze.
std::unique_ptr<UniverseModel> modelBeforeNebulae(unsigned seed, int factor) {
  auto model = std::make_unique<UniverseModel>();
  model->state.header = {500, 600, 700, 800};
  model->state.coordinateMode = kCoordinatesBefore;
  model->random.seed = seed;
  model->state.complexityBudget = complexityBudgetOf(factor);
  QuietProgress quiet;
  try {
    layOutUniverse(*model, quiet);
  } catch (const RunAbandoned&) {
    return nullptr;
  }
  return model;
}

void BM_ExplodeNebulae(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  SavedModels saved;
  for (unsigned seed = 1; saved.size() < kSeeds; ++seed) {
    if (auto model = modelBeforeNebulae(seed, factor)) saved.push_back(std::move(model));
  }
  timeOnSavedModels(state, saved, [](UniverseModel& work, Progress& quiet) {
    NebulaNameSource names;
    names.maxLength = nameCharacters(kCoordinatesBefore);
    explodeNebulae(work, quiet, names);
  });
}

// Like a run of `quorvex -c FACTOR --coordinates=before --seed=N`, seeds 1 to 8 in turn.
void BM_WholeRunInMemory(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  const std::string image = sampleUniverseImage({500, 600, 700, 800});
  RunOptions options;
  options.complexity = factor;
  options.coordinates = kCoordinatesBefore;
  unsigned seed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testing::MemoryFileSystem fs;
    fs.putFile(kDataFileName, image);
    SilentConsole console;
    options.seed = seed % kSeeds + 1;
    ++seed;
    state.ResumeTiming();
    benchmark::DoNotOptimize(runQuorvex(console, fs, options));
    state.PauseTiming();
    fs = testing::MemoryFileSystem{};  // freed outside the timing
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

#define RUN_FACTORS Arg(5)->Arg(250)->Arg(1800)->ArgName("factor")->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_ExplodeNebulae)->RUN_FACTORS;
BENCHMARK(BM_WholeRunInMemory)->RUN_FACTORS;
#undef RUN_FACTORS

}  // namespace
