#include "platform/memory_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace quorvex {

void makePagesAhead(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto address = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t skip = (page - address % page) % page;  // to the first whole page
  if (size <= skip) return;
  const std::size_t whole = (size - skip) / page * page;
  if (whole > 0) ::madvise(static_cast<char*>(data) + skip, whole, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace quorvex
