#pragma once
// How many processors the process may run on, for the search's threads.

namespace quorvex {

// As nproc counts them: only those this process may run on (taskset, a
// container's CPU set, a job's affinity); at least 1.
int availableProcessors();

}  // namespace quorvex
