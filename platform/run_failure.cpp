#include "platform/run_failure.h"

#include <cerrno>
#include <cstring>

#include "platform/exit_status.h"

namespace quorvex {
namespace {

// Written before each step of the run; read when a failure has no place of
// its own. A fixed buffer, so that recording a step never allocates.
char stepText[256] = "starting";

}  // namespace

void recordStep(std::string_view step) {
  const std::size_t size = step.size() < sizeof stepText ? step.size() : sizeof stepText - 1;
  std::memcpy(stepText, step.data(), size);
  stepText[size] = '\0';
}

const char* currentStep() { return stepText; }

std::string standardFailureText(int error) {
  switch (error) {
    case ENOSPC:
#if defined(EDQUOT)  // Windows has no quotas of this kind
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

ExitStatus exitStatusOf(const RunFailure& failure) {
  return dynamic_cast<const UsageRefusal*>(&failure) != nullptr ? kExitUsage : kExitFailure;
}

}  // namespace quorvex
