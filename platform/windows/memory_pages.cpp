#include "platform/memory_pages.h"

namespace quorvex {

// Windows takes no such hint for memory of the heap: its pages come one by
// one as they are first written.
void makePagesAhead(void* /*data*/, std::size_t /*size*/) {}

// The heap keeps what it frees as it is.
void keepFreedMemory() {}

}  // namespace quorvex
