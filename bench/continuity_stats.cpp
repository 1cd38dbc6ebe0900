// Lays out many universes with fixed seeds and reports, per complexity
// factor, how continuity assurance ends: how often it gives up with the map
// error, the mean achieved factor and how many walks it needed. (Whether a
// walk would give up on a maze that is in fact connected no longer shows:
// the phase does not make a walk on a connected maze.)
//
// Usage: continuity_stats [seeds] [factor...]   (default 10000 seeds,
// factors 50 250 1000 1800)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/progress.h"
#include "errors/run_failure.h"
#include "universe/assure_continuity.h"
#include "universe/lay_out_universe.h"

namespace {

using namespace quorvex;

struct FactorStats {
  int factor = 0;
  int runs = 0;
  int errors = 0;
  long long achievedSum = 0;  // over the runs that ended without the error
  long long walksSum = 0;
  int maxWalks = 0;
  std::vector<double> runMicroseconds;  // all five phases of each run
};

void runOne(FactorStats& stats, std::uint64_t seed) {
  auto model = std::make_unique<UniverseModel>();
  model->state.header = {500, 600, 700, 800};
  model->random.seed = seed;
  model->state.complexityBudget = complexityBudgetOf(stats.factor);
  QuietProgress quiet;
  bool abandoned = false;
  int walks = kMaxContinuityWalks;  // made by a layout that gives up

  const auto start = std::chrono::steady_clock::now();
  try {
    walks = layOutUniverse(*model, quiet);
  } catch (const RunAbandoned&) {
    abandoned = true;
  }
  stats.runMicroseconds.push_back(
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());

  ++stats.runs;
  stats.walksSum += walks;
  if (walks > stats.maxWalks) stats.maxWalks = walks;
  if (abandoned) {
    ++stats.errors;
    return;
  }
  stats.achievedSum += achievedFactorOf(model->state.complexityBudget);
}

}  // namespace

int main(int argc, char** argv) {
  int seeds = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::vector<int> factors;
  for (int i = 2; i < argc; ++i) factors.push_back(std::atoi(argv[i]));
  if (factors.empty()) factors = {50, 250, 1000, 1800};

  std::printf("%d seeds per factor (0..%d), header 500 600 700 800\n", seeds, seeds - 1);
  std::printf("%7s %8s %8s %10s %11s %9s %10s\n", "factor", "errors", "error%", "meanAchvd", "meanWalks", "maxWalks",
              "us/run");
  std::printf("%7s %8s %8s %10s %11s %9s %10s\n", "", "", "", "", "", "", "mean/p50/p90/p99/max");
  for (int factor : factors) {
    FactorStats stats;
    stats.factor = factor;
    for (int seed = 0; seed < seeds; ++seed) runOne(stats, static_cast<std::uint64_t>(seed));
    std::vector<double> times = stats.runMicroseconds;
    std::sort(times.begin(), times.end());
    double total = 0;
    for (double t : times) total += t;
    auto quantile = [&](double q) {
      return times[static_cast<std::size_t>(q * static_cast<double>(times.size() - 1))];
    };
    const int completed = stats.runs - stats.errors;
    std::printf("%7d %8d %7.3f%% %10.2f %11.3f %9d  %.0f/%.0f/%.0f/%.0f/%.0f\n", factor, stats.errors,
                100.0 * stats.errors / stats.runs, completed ? static_cast<double>(stats.achievedSum) / completed : 0.0,
                static_cast<double>(stats.walksSum) / stats.runs, stats.maxWalks,
                total / static_cast<double>(times.size()), quantile(0.5), quantile(0.9), quantile(0.99), times.back());
  }
  return 0;
}
