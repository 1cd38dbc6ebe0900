#include "app/universe_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "console/progress.h"
#include "errors/run_failure.h"
#include "platform/processors.h"
#include "platform/signal_handlers.h"
#include "universe/continuity_run.h"
#include "universe/lay_out_universe.h"

namespace quorvex {
namespace {

// Candidates a worker takes at a time: few enough for an even share at the
// end, enough that the shared counter and lock are rarely touched.
constexpr int kChunk = 16;

// The search's shared state: the next candidate to take, and what the
// progress display needs.
struct SearchBoard {
  std::atomic<int> next{0};
  std::mutex lock;
  std::condition_variable changed;
  int done = 0;
  int running = 0;
  std::optional<double> best;
  int bestIndex = 0;
  std::exception_ptr failure;
};

// One candidate laid out in a worker: its model, and its continuity phase
// while that is under way.
struct CandidateSlot {
  std::unique_ptr<UniverseModel> model = std::make_unique<UniverseModel>();
  std::unique_ptr<ContinuityRun> run = std::make_unique<ContinuityRun>();
  QuietProgress quiet;
  int index = 0;
  bool walking = false;  // its phase waits for a walk
};

// Resets `work` for the candidate with `seed`: the layout writes neither the
// names nor the script, so the rest of the model is reset; the engine is
// seeded again by the numbering.
void resetCandidate(UniverseModel& work, const SearchSettings& settings, std::uint64_t seed) {
  work.grid = UniverseGrid{};
  work.position = SectorPosition{};
  work.visits = VisitCountTable{};
  work.state = RunState{};
  work.state.header = settings.header;
  work.state.complexityBudget = complexityBudgetOf(settings.factor);
  work.random.seed = seed;
}

// The candidates of one chunk, two at a time: while both wait for a walk,
// their walks are made side by side (walkSideBySide), so that the two chains
// of loads overlap on one processor. Each candidate is laid out exactly as
// alone; only the order in which the two are finished differs.
class ChunkScorer {
 public:
  ChunkScorer(const SearchSettings& settings, std::vector<double>& scores) : settings_(settings), scores_(scores) {}

  // Scores candidates first..last-1 into the scores; returns the best of them,
  // the earliest of a tie, or nothing when all gave up.
  std::optional<double> scoreChunk(int first, int last, int& bestIndex) {
    next_ = first;
    last_ = last;
    for (CandidateSlot& slot : slots_) startNext(slot);
    for (;;) {
      CandidateSlot& a = slots_[0];
      CandidateSlot& b = slots_[1];
      if (a.walking && b.walking) {
        ContinuityRun& ended = walkSideBySide(*a.run, *b.run);
        carryOn(&ended == a.run.get() ? a : b);
      } else if (a.walking || b.walking) {
        CandidateSlot& alone = a.walking ? a : b;
        finishWalk(*alone.run);
        carryOn(alone);
      } else {
        break;
      }
    }
    std::optional<double> best;
    for (int i = first; i < last; ++i) {
      const double score = scores_[static_cast<std::size_t>(i)];
      if (!std::isnan(score) && (!best || betterScore(settings_.metric, score, *best, settings_.factor))) {
        best = score;
        bestIndex = i;
      }
    }
    return best;
  }

 private:
  // Lays out the chunk's next candidate in `slot` up to its first walk,
  // and on to the next candidate for as long as they need none.
  void startNext(CandidateSlot& slot) {
    while (!slot.walking && next_ < last_) {
      slot.index = next_++;
      resetCandidate(*slot.model, settings_, candidateSeed(settings_.baseSeed, slot.index));
      layOutUpToContinuity(*slot.model, slot.quiet);
      beginContinuity(*slot.run, *slot.model, slot.quiet, nullptr);
      advance(slot);
    }
  }

  // Takes the slot's phase on to its next walk; when the phase is over,
  // scores the candidate and starts the next.
  void advance(CandidateSlot& slot) {
    try {
      slot.walking = continueContinuity(*slot.run);
    } catch (const RunAbandoned&) {
      slot.walking = false;
      scores_[static_cast<std::size_t>(slot.index)] = std::nan("");
      return;
    }
    if (!slot.walking) {
      const UniverseModel& model = *slot.model;
      // The phase's warp table gives the distances faster than the grid.
      const bool ofDistance =
          settings_.metric == SearchMetric::kMeanDistance || settings_.metric == SearchMetric::kFarthest;
      const SectorOneDistances distances = ofDistance ? distancesFromSectorOne(*slot.run) : SectorOneDistances{};
      scores_[static_cast<std::size_t>(slot.index)] = candidateScore(
          settings_.metric, model, achievedFactorOf(model.state.complexityBudget), ofDistance ? &distances : nullptr);
    }
  }

  void carryOn(CandidateSlot& slot) {
    advance(slot);
    startNext(slot);
  }

  const SearchSettings& settings_;
  std::vector<double>& scores_;
  std::array<CandidateSlot, 2> slots_;
  int next_ = 0;
  int last_ = 0;
};

void work(const SearchSettings& settings, std::vector<double>& scores, SearchBoard& board) {
  try {
    auto scorer = std::make_unique<ChunkScorer>(settings, scores);
    for (;;) {
      const int first = board.next.fetch_add(kChunk);
      if (first >= settings.tries) break;
      const int last = std::min(first + kChunk, settings.tries);
      int bestIndex = 0;
      const std::optional<double> best = scorer->scoreChunk(first, last, bestIndex);
      const std::lock_guard<std::mutex> guard(board.lock);
      board.done += last - first;
      if (best &&
          (!board.best || betterScore(settings.metric, *best, *board.best, settings.factor) ||
           (!betterScore(settings.metric, *board.best, *best, settings.factor) && bestIndex < board.bestIndex))) {
        board.best = best;
        board.bestIndex = bestIndex;
      }
    }
  } catch (...) {
    const std::lock_guard<std::mutex> guard(board.lock);
    if (!board.failure) board.failure = std::current_exception();
    board.next = settings.tries;  // the others stop at their next chunk
  }
  const std::lock_guard<std::mutex> guard(board.lock);
  --board.running;
  board.changed.notify_all();
}

// The worker threads of one search. Whatever way the search is left (a
// progress callback that throws included), they are told to stop at their
// next chunk and joined, so no thread outlives the board it works on.
struct Workers {
  Workers(SearchBoard& searchBoard, int candidates) : board(searchBoard), tries(candidates) {}
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() { stopAndJoin(); }

  void stopAndJoin() {
    board.next = tries;
    for (std::thread& thread : threads) {
      if (thread.joinable()) thread.join();
    }
  }

  SearchBoard& board;
  int tries;
  std::vector<std::thread> threads;
};

// The chosen candidate and the spread, from every score in candidate order.
SearchOutcome decide(const SearchSettings& settings, std::vector<double>& scores) {
  SearchOutcome outcome;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (std::isnan(scores[i])) {
      ++outcome.gaveUp;
    } else if (!outcome.score || betterScore(settings.metric, scores[i], *outcome.score, settings.factor)) {
      outcome.score = scores[i];
      outcome.chosenIndex = static_cast<int>(i);
    }
  }
  outcome.chosenSeed = candidateSeed(settings.baseSeed, outcome.chosenIndex);
  // The spread, sorting the scores in place: the choice is already made.
  const auto end = std::remove_if(scores.begin(), scores.end(), [](double s) { return std::isnan(s); });
  const auto held = static_cast<std::size_t>(end - scores.begin());
  if (held == 0) return outcome;
  std::sort(scores.begin(), end);
  outcome.lowest = scores.front();
  outcome.highest = scores[held - 1];
  outcome.median = held % 2 == 1 ? scores[held / 2] : (scores[held / 2 - 1] + scores[held / 2]) / 2;
  return outcome;
}

std::string minutesAndSeconds(double seconds) {
  const auto whole = static_cast<long>(std::ceil(std::max(seconds, 0.0)));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

}  // namespace

std::uint64_t candidateSeed(std::uint64_t baseSeed, int index) {
  // The stream's state after index + 1 steps of the golden-ratio increment,
  // reached at once, so each worker takes any candidate without the others.
  std::uint64_t z = baseSeed + (static_cast<std::uint64_t>(index) + 1) * 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

std::optional<double> scoreCandidate(UniverseModel& work, const SearchSettings& settings, std::uint64_t seed) {
  resetCandidate(work, settings, seed);
  QuietProgress quiet;
  try {
    layOutUniverse(work, quiet);
  } catch (const RunAbandoned&) {
    return std::nullopt;
  }
  return candidateScore(settings.metric, work, achievedFactorOf(work.state.complexityBudget));
}

SearchOutcome searchUniverses(const SearchSettings& settings,
                              const std::function<void(const SearchProgress&)>& progress) {
  std::vector<double> scores(static_cast<std::size_t>(settings.tries));
  SearchBoard board;
  const int jobs = std::clamp(settings.jobs, 1, std::min(settings.tries, kMaxJobs));
  const auto start = std::chrono::steady_clock::now();
  Workers workers(board, settings.tries);
  board.running = jobs;
  {
    // The workers are born with every signal held, so the run's handlers run
    // on this thread alone, one at a time.
    const SignalsKeptFromNewThreads shield;
    for (int j = 0; j < jobs; ++j) {
      try {
        workers.threads.emplace_back(work, std::cref(settings), std::ref(scores), std::ref(board));
      } catch (const std::system_error&) {
        // No further thread: the ones started share the work.
        const std::lock_guard<std::mutex> guard(board.lock);
        board.running -= jobs - j;
        break;
      }
    }
  }
  if (workers.threads.empty()) {  // not even one: the calling thread does it all
    board.running = 1;
    work(settings, scores, board);
  }
  {
    std::unique_lock<std::mutex> guard(board.lock);
    while (board.running > 0) {
      board.changed.wait_for(guard, std::chrono::milliseconds(100));
      if (!progress || board.running == 0) continue;
      SearchProgress now{board.done, settings.tries, board.best, 0};
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      if (now.done > 0) now.secondsLeft = elapsed.count() * (settings.tries - now.done) / now.done;
      guard.unlock();
      progress(now);
      guard.lock();
    }
  }
  workers.stopAndJoin();
  if (board.failure) std::rethrow_exception(board.failure);
  if (progress) progress({settings.tries, settings.tries, board.best, 0});
  return decide(settings, scores);
}

int onlineProcessors() { return std::min(availableProcessors(), kMaxJobs); }

std::string searchProgressBar(const SearchSettings& settings, const SearchProgress& progress) {
  constexpr int kWidth = 24;
  const int filled =
      progress.total > 0 ? static_cast<int>(static_cast<long long>(progress.done) * kWidth / progress.total) : 0;
  std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kWidth - filled), '.') + "] ";
  bar += std::to_string(progress.done) + "/" + std::to_string(progress.total) + " candidates, best " +
         (progress.best ? formatScore(settings.metric, *progress.best) : std::string("none yet")) + ", " +
         minutesAndSeconds(progress.secondsLeft) + " left";
  return bar;
}

std::string searchProgressLine(const SearchSettings& settings, const SearchProgress& progress, int columns) {
  std::string line = searchProgressBar(settings, progress);
  if (columns <= 0) return line;
  // A line reaching the last column would move some terminals' cursor to
  // the next line, and every update would scroll.
  const auto room = static_cast<std::size_t>(columns - 1);
  if (columns < 20) {
    const long long percent = progress.total > 0 ? 100LL * progress.done / progress.total : 0;
    line = std::to_string(percent) + "%";
  } else if (line.size() > room) {
    line.erase(0, line.find("] ") + 2);
  }
  if (line.size() > room) line.resize(room);
  return line;
}

std::string searchSummaryLine(const SearchSettings& settings, const SearchOutcome& outcome) {
  std::string line = "Searched " + std::to_string(settings.tries) + " universes from seed " +
                     std::to_string(settings.baseSeed) + " for " + searchMetricName(settings.metric) + ": ";
  if (!outcome.score) return line + "continuity gave up on every one";
  line += "seed " + std::to_string(outcome.chosenSeed) + " scores " + formatScore(settings.metric, *outcome.score) +
          " (lowest " + formatScore(settings.metric, outcome.lowest) + ", median " +
          formatScore(settings.metric, outcome.median) + ", highest " + formatScore(settings.metric, outcome.highest);
  if (outcome.gaveUp > 0) line += "; " + std::to_string(outcome.gaveUp) + " gave up";
  return line + ")";
}

}  // namespace quorvex
