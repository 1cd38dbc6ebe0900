#include "platform/run_failure.h"

#include <cerrno>
#include <cstring>

namespace quorvex {

std::string standardFailureText(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "Disk full";
    case EACCES:
    case EROFS:
    case EISDIR:
      return "Path/File access error";
    case EPERM:
      return "Permission denied";
    case ENOMEM:
      return "Out of memory";
    case ENOENT:
    case ENOTDIR:
      return "Path not found";
    default:
      return std::string("Device I/O error: ") + std::strerror(error);
  }
}

void failWithError(int error, const std::string& place) { throw RunFailure(standardFailureText(error), place); }

}  // namespace quorvex
