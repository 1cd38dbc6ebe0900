/*
 * Turns a system error number into the text of a failure and throws it, with the place, as a
 * RunFailure. Related numbers share one fixed text, so ENOENT and ENOTDIR both read "Path not
 * found"; unlisted ones go through systemErrorText.
 */
#include "platform/system_error.h"

#include <cerrno>

#include "errors/run_failure.h"

namespace quorvex {

std::string standardFailureText(int error) {
  switch (error) {
    case ENOSPC:
#if defined(EDQUOT)  // Windows has no quotas of this kind
    // An exhausted quota reads the same as a full disk.
    case EDQUOT:
#endif
      return "Disk full";
    case EACCES:
    case EISDIR:
      return "Path/File access error";
    case EROFS:
      return "Read-only file system";
    case EFBIG:
      return "File too large";
    case ELOOP:
      return "Too many symbolic links";
    case EBUSY:
      return "File is busy";
    case ENAMETOOLONG:
      return "File name too long";
    case EPERM:
      return "Permission denied";
    case ENOMEM:
      return "Out of memory";
    case ENOENT:
    case ENOTDIR:
      return "Path not found";
    default:
      return std::string("Device I/O error: ") + systemErrorText(error);
  }
}

void failWithError(int error, const std::string& place) { throw RunFailure(standardFailureText(error), place); }

}  // namespace quorvex
