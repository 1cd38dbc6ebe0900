#include "platform/processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace quorvex {

int availableProcessors() {
  long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  // As nproc does: only the processors this process may run on (taskset, a
  // container's CPU set) count.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    count = std::min<long>(count < 1 ? CPU_COUNT(&allowed) : count, CPU_COUNT(&allowed));
  }
  return count < 1 ? 1 : static_cast<int>(std::min<long>(count, 1 << 20));
}

}  // namespace quorvex
