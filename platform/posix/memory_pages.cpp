#include "platform/memory_pages.h"

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <climits>
#include <cstdint>

namespace quorvex {

void makePagesAhead(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  if (size == 0) return;
  // Every page the range touches, the partial ones at its two ends too: they
  // would otherwise come with a fault each as soon as the object is filled.
  // Making a page present changes none of its bytes, so the neighbours that
  // share those pages are not disturbed.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = start / page * page;
  const std::uintptr_t end = (start + size + page - 1) / page * page;
  ::madvise(static_cast<char*>(data) - (start - first), end - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

void keepFreedMemory() {
#if defined(__GLIBC__)
  // Up to the largest size the allocator takes from its heap (32 MiB on
  // 64-bit systems): far above anything a run holds but a hostile file.
  // Beyond it, or where the heap cannot grow, the allocator maps and
  // unmaps memory of its own as before.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}

}  // namespace quorvex
