#pragma once
// The exit statuses the program ends with, as coreutils' tools use them, and
// the one place that says which failure ends with which.

namespace quorvex {

class RunFailure;

enum ExitStatus : int {
  // A complete run, a dry run, a sound check, a printed map or route.
  kExitSuccess = 0,
  // A run that failed and changed nothing, a faulty universe, a route that
  // does not exist, a screen that could not be written, any failure but a
  // refused use.
  kExitFailure = 1,
  // A bad option or value, or a file of the run named twice (UsageRefusal):
  // nothing touched.
  kExitUsage = 2,
};

// The status a failure ends the program with: kExitUsage for a refused use,
// kExitFailure for every other.
ExitStatus exitStatusOf(const RunFailure& failure);

// The status of a run ended by `signal`, as a shell reports it.
constexpr int exitStatusForSignal(int signal) { return 128 + signal; }

}  // namespace quorvex
