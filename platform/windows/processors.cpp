#include "platform/processors.h"

#include <windows.h>

#include <bit>

namespace quorvex {

int availableProcessors() {
  // As nproc does: only the processors the process may run on (its
  // affinity, which a job or `start /affinity` sets) count.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return std::popcount(static_cast<unsigned long long>(process));
  }
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

}  // namespace quorvex
