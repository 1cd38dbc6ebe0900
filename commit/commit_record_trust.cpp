/*
 * Judges from status values alone, opening nothing, whether a file can be this user's own commit
 * record; the first test that fails words the refusal, and an empty string means none did.
 */
#include "commit/commit_record_trust.h"

#include <sys/stat.h>

#include <cstdio>

#include "files/file_location.h"

namespace quorvex {

std::string recordTrustProblem(const std::string& name, const FileStatus& file, const FileStatus& directory) {
  if (file.type != S_IFREG) return name + " is " + describeFileType(file.type) + ", not a record Quorvex writes";
  const OwnerId self = effectiveUserId();
  if (file.owner != self) {
    return name + " belongs to " + describeUser(file.owner) + ", not to " + describeUser(self) + ", who runs this";
  }
  // The mask drops the file type bits, so 0100664 is shown as 0664.
  if (othersMayWrite(file)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file.mode & 07777));
    return name + " may be written by users other than its owner (mode " + mode + ")";
  }
  // A count of 0, a file removed while still open, is refused here too.
  if (file.links != 1) return name + " has " + std::to_string(file.links) + " names (hard links), a record has one";
  if (file.device != directory.device) return name + " lies on another file system than its directory";
  return {};
}

}  // namespace quorvex
