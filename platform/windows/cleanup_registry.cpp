#include "platform/cleanup_registry.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/windows/windows_file_system.h"

namespace quorvex {
namespace {

constexpr int kSlots = 16;               // a temporary and a copy for each of six outputs, and the record
constexpr std::size_t kPathMax = 32768;  // the longest path Windows takes

// The full path of each file, made when it is registered, so that removing
// it needs no table of open directories.
wchar_t* paths[kSlots];
std::atomic<bool> registered[kSlots];

}  // namespace

int registerForCleanup(FileHandle directory, const char* name) {
  const std::wstring path = windowsPathIn(directory, name);
  if (path.empty() || path.size() >= kPathMax) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (registered[i]) continue;
    if (paths[i] == nullptr) paths[i] = new wchar_t[kPathMax];
    path.copy(paths[i], path.size());
    paths[i][path.size()] = L'\0';
    registered[i] = true;
    return i;
  }
  return -1;
}

void clearCleanup(int slot) {
  if (slot >= 0 && slot < kSlots) registered[slot] = false;
}

void removeRegisteredPaths() {
  for (int i = kSlots; i-- > 0;) {  // the last registered first: the record after its files
    if (registered[i].exchange(false)) {
      const wchar_t* path = paths[i];
      // The prefix that lifts the old length limit, where it is needed.
      if (std::wcslen(path) >= 240) {
        const std::wstring prefixed = std::wstring(L"\\\\?\\") + path;
        ::DeleteFileW(prefixed.c_str());
      } else {
        ::DeleteFileW(path);
      }
    }
  }
}

}  // namespace quorvex
