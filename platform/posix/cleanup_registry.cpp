#include "platform/cleanup_registry.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace quorvex {
namespace {

constexpr int kSlots = 16;  // a temporary and a copy for each of six outputs, and the record
constexpr std::size_t kNameMax = 256;

char names[kSlots][kNameMax];
int directories[kSlots];
volatile sig_atomic_t registered[kSlots];

}  // namespace

int registerForCleanup(FileHandle directory, const char* name) {
  if (std::strlen(name) >= kNameMax) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (registered[i] != 0) continue;
    std::strcpy(names[i], name);
    directories[i] = static_cast<int>(directory.native);  // the descriptor itself
    registered[i] = 1;
    return i;
  }
  return -1;
}

void clearCleanup(int slot) {
  if (slot >= 0 && slot < kSlots) registered[slot] = 0;
}

// The last registered first: the commit record, registered before the files
// it names, goes after them.
void removeRegisteredPaths() {
  for (int i = kSlots; i-- > 0;) {
    if (registered[i] != 0) {
      ::unlinkat(directories[i], names[i], 0);
      registered[i] = 0;
    }
  }
}

}  // namespace quorvex
