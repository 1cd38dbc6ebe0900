#pragma once
// The loop the phase benchmarks share: each iteration copies the next of
// the saved models into a work model outside the timing, then times `run`
// on it, so that every iteration repeats the same work.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "console/progress.h"
#include "universe/universe_grid.h"

namespace quorvex {

using SavedModels = std::vector<std::unique_ptr<UniverseModel>>;

// REQUIRES: `saved` is not empty.
template <typename Run>
void timeOnSavedModels(benchmark::State& state, const SavedModels& saved, Run run) {
  auto work = std::make_unique<UniverseModel>();
  QuietProgress quiet;
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    *work = *saved[next];
    next = (next + 1) % saved.size();
    state.ResumeTiming();
    run(*work, quiet);
    benchmark::DoNotOptimize(work.get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace quorvex
