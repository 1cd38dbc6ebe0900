// The five layout phases of one universe, each on its own and all together,
// at complexity factors 5, 250 and 1800. Every phase starts from a model
// saved just before it for one of eight fixed seeds, so that each iteration
// repeats the same work (the saved model includes the random source).

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "bench/saved_models.h"
#include "console/progress.h"
#include "errors/run_failure.h"
#include "universe/assure_continuity.h"
#include "universe/build_warps.h"
#include "universe/close_warps.h"
#include "universe/lay_out_universe.h"
#include "universe/number_sectors.h"
#include "universe/place_special_sectors.h"

namespace {

using namespace quorvex;

constexpr int kSeeds = 8;

enum Phase { kNumber, kPlace, kBuild, kClose, kContinuity, kPhaseCount };

void runPhase(Phase phase, UniverseModel& model, Progress& progress) {
  switch (phase) {
    case kNumber:
      numberSectors(model, progress);
      break;
    case kPlace:
      placeSpecialSectors(model, progress);
      break;
    case kBuild:
      buildAllWarps(model, progress);
      break;
    case kClose:
      closeWarps(model, progress, model.state.complexityBudget);
      break;
    case kContinuity:
      try {
        assureContinuity(model, progress);
      } catch (const RunAbandoned&) {
        // The rare seed whose 46th walk fails still did all the work.
      }
      break;
    default:
      break;
  }
}

// A model ready for the first phase: header, seed and budget set.
std::unique_ptr<UniverseModel> freshModel(unsigned seed, int factor) {
  auto model = std::make_unique<UniverseModel>();
  model->state.header = {500, 600, 700, 800};
  model->random.seed = seed;
  model->state.complexityBudget = complexityBudgetOf(factor);
  return model;
}

// The model of each seed as it stands just before `phase`.
SavedModels modelsBefore(Phase phase, int factor) {
  SavedModels models;
  QuietProgress quiet;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    auto model = freshModel(seed, factor);
    for (int p = kNumber; p < phase; ++p) runPhase(static_cast<Phase>(p), *model, quiet);
    models.push_back(std::move(model));
  }
  return models;
}

void benchmarkPhase(benchmark::State& state, Phase phase) {
  const auto saved = modelsBefore(phase, static_cast<int>(state.range(0)));
  timeOnSavedModels(state, saved, [phase](UniverseModel& work, Progress& quiet) { runPhase(phase, work, quiet); });
}

void BM_NumberSectors(benchmark::State& state) { benchmarkPhase(state, kNumber); }
void BM_PlaceSpecialSectors(benchmark::State& state) { benchmarkPhase(state, kPlace); }
void BM_BuildAllWarps(benchmark::State& state) { benchmarkPhase(state, kBuild); }
void BM_CloseWarps(benchmark::State& state) { benchmarkPhase(state, kClose); }
void BM_AssureContinuity(benchmark::State& state) { benchmarkPhase(state, kContinuity); }

// One whole universe: all five phases from a zeroed model.
void BM_AllLayoutPhases(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  SavedModels fresh;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) fresh.push_back(freshModel(seed, factor));
  timeOnSavedModels(state, fresh, [](UniverseModel& work, Progress& quiet) {
    try {
      layOutUniverse(work, quiet);
    } catch (const RunAbandoned&) {
      // as in runPhase
    }
  });
}

#define LAYOUT_FACTORS Arg(5)->Arg(250)->Arg(1800)->ArgName("factor")->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_NumberSectors)->LAYOUT_FACTORS;
BENCHMARK(BM_PlaceSpecialSectors)->LAYOUT_FACTORS;
BENCHMARK(BM_BuildAllWarps)->LAYOUT_FACTORS;
BENCHMARK(BM_CloseWarps)->LAYOUT_FACTORS;
BENCHMARK(BM_AssureContinuity)->LAYOUT_FACTORS;
BENCHMARK(BM_AllLayoutPhases)->LAYOUT_FACTORS;
#undef LAYOUT_FACTORS

}  // namespace
