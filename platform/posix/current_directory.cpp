/*
 * Wraps getcwd, with fixed words for when it fails, and chdir, which yields 0 or errno.
 */
#include "platform/current_directory.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace quorvex {

std::string currentDirectoryForMessages() {
  // With a null buffer getcwd allocates one itself, which free must release.
  const std::unique_ptr<char, decltype(&::free)> path(::getcwd(nullptr, 0), &::free);
  return path ? std::string(path.get()) : std::string("the current directory");
}

int changeCurrentDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0 ? 0 : errno; }

}  // namespace quorvex
