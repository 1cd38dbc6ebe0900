#include "platform/cleanup_registry.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace quorvex {
namespace {

constexpr int kSlots = 2;
constexpr std::size_t kPathMax = 4096;

char paths[kSlots][kPathMax];
volatile sig_atomic_t registered[kSlots];

}  // namespace

void registerForCleanup(CleanupSlot slot, const char* path) {
  const int i = static_cast<int>(slot);
  registered[i] = 0;
  if (std::strlen(path) >= kPathMax) return;
  std::strcpy(paths[i], path);
  registered[i] = 1;
}

void clearCleanup(CleanupSlot slot) { registered[static_cast<int>(slot)] = 0; }

void removeRegisteredPaths() {
  for (int i = 0; i < kSlots; ++i) {
    if (registered[i] != 0) {
      ::unlink(paths[i]);
      registered[i] = 0;
    }
  }
}

}  // namespace quorvex
