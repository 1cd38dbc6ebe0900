// The standard text of each system error a run can meet, as the console
// shows it: a text of its own for the common ones, the system's words after
// "Device I/O error: " for the rest.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "errors/run_failure.h"
#include "platform/system_error.h"

namespace quorvex::testing {
namespace {

TEST(StandardFailureText, NamesEachErrorAndItsPlace) {
  const struct {
    int error;
    std::string text;
  } cases[] = {
    {ENOSPC, "Disk full"},
#if defined(EDQUOT)  // no such error on Windows
    {EDQUOT, "Disk full"},
#endif
    {EACCES, "Path/File access error"},
    {EISDIR, "Path/File access error"},
    {EPERM, "Permission denied"},
    {ENOMEM, "Out of memory"},
    {ENOENT, "Path not found"},
    {ENOTDIR, "Path not found"},
    {EROFS, "Read-only file system"},
    {EFBIG, "File too large"},
    {ELOOP, "Too many symbolic links"},
    {EBUSY, "File is busy"},
    {ENAMETOOLONG, "File name too long"},
    {EIO, std::string("Device I/O error: ") + std::strerror(EIO)},
    {ENXIO, std::string("Device I/O error: ") + std::strerror(ENXIO)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    try {
      failWithError(c.error, "writing obdata.dat");
      ADD_FAILURE() << "nothing thrown";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.text(), c.text);
      EXPECT_EQ(std::string(failure.what()), c.text + " (writing obdata.dat)");
    }
  }
}

}  // namespace
}  // namespace quorvex::testing
