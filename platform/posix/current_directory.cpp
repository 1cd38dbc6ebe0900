#include "platform/current_directory.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace quorvex {

std::string currentDirectoryForMessages() {
  const std::unique_ptr<char, decltype(&::free)> path(::getcwd(nullptr, 0), &::free);
  return path ? std::string(path.get()) : std::string("the current directory");
}

}  // namespace quorvex
