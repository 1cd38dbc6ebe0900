// The search over candidate universes (--tries): candidates laid out and
// scored per second at complexity factors 250 and 1800, on one worker thread
// and on one per online processor. Each iteration is a search of 256
// candidates from base seed 1, so every iteration does the same work.

#include <benchmark/benchmark.h>

#include "app/universe_search.h"

namespace {

using namespace quorvex;

constexpr int kCandidates = 256;

void searchCandidates(benchmark::State& state) {
  SearchSettings settings;
  settings.baseSeed = 1;
  settings.tries = kCandidates;
  settings.factor = static_cast<int>(state.range(0));
  settings.jobs = state.range(1) == 0 ? onlineProcessors() : static_cast<int>(state.range(1));
  settings.header = {500, 600, 700, 800};
  for (auto _ : state) benchmark::DoNotOptimize(searchUniverses(settings).chosenIndex);
  state.SetItemsProcessed(state.iterations() * kCandidates);
  state.counters["jobs"] = settings.jobs;
}

// Arguments: factor, jobs (0: one per online processor). Wall time counts,
// since the work runs on the workers, not on the benchmark's thread.
BENCHMARK(searchCandidates)
    ->ArgsProduct({{250, 1800}, {1, 2, 0}})
    ->ArgNames({"factor", "jobs"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
