#pragma once
// The exit statuses the program ends with, as coreutils' tools use them.

namespace quorvex {

// A complete run, a dry run, a sound check, a printed map or route.
inline constexpr int kExitSuccess = 0;
// A run that failed and changed nothing, a faulty universe, a route that
// does not exist, a screen that could not be written.
inline constexpr int kExitFailure = 1;
// A bad option or value, or a file of the run named twice: nothing touched.
inline constexpr int kExitUsage = 2;

// The status of a run ended by `signal`, as a shell reports it.
constexpr int exitStatusForSignal(int signal) { return 128 + signal; }

}  // namespace quorvex
