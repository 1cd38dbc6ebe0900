// The permissions of the files a run rewrites, through the real binary on
// the real disk (a directory beside the build, since /tmp may be tmpfs):
// the POSIX ACL and the inode flags a user may set (chattr) are the old
// file's afterwards, whatever default ACL or flags the directory would give
// a new file; a directory that takes no new name gets its files written in
// place. The tools are Debian's acl and e2fsprogs; each case is skipped,
// saying why, where the file system or the user refuses it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/run_sequence.h"
#include "support/maze_checks.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

constexpr const char* kKeys = "250\rY1\r";

// A scratch directory on the disk the build lies on.
class DiskDirectory {
 public:
  DiskDirectory() {
    std::string pattern = std::filesystem::path(QUORVEX_BINARY).parent_path().string() + "/permissions-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~DiskDirectory() {
    if (path_.empty()) return;
    run("chattr -R -i -d -A '" + path_ + "' 2>/dev/null");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  DiskDirectory(const DiskDirectory&) = delete;
  DiskDirectory& operator=(const DiskDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

 private:
  std::string path_;
};

// What a command prints, "" when it fails.
std::string outputOf(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  return ::pclose(pipe) == 0 ? output : std::string();
}

// The file's ACL as getfacl prints it, without the comment lines (the file's
// name, owner and group) and its mode.
struct Permissions {
  std::string acl;
  mode_t mode = 0;
  bool operator==(const Permissions&) const = default;
};

Permissions permissionsOf(const std::string& path) {
  Permissions permissions;
  permissions.acl = outputOf("getfacl --omit-header --absolute-names '" + path + "'");
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) permissions.mode = st.st_mode & 07777;
  return permissions;
}

int flagsOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  int flags = -1;
  if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
  if (fd >= 0) ::close(fd);
  return flags;
}

bool toolsThere(const char* tool) { return DiskDirectory::run(std::string("command -v ") + tool); }

void prepareGame(const DiskDirectory& dir) {
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  writeFileBytes(dir.file(kMapFileName), "an old map\r\n");
}

// A default ACL on the game directory, and files with or without an ACL of
// their own: after a run as root each file has the ACL and mode it had.
TEST(Permissions, TheOldFilesAclNotTheDirectorysDefault) {
  if (::geteuid() != 0) GTEST_SKIP() << "the ACL entries name other users; setting them needs root";
  if (!toolsThere("setfacl") || !toolsThere("getfacl")) GTEST_SKIP() << "setfacl and getfacl (acl) are not installed";
  const struct {
    const char* name;
    const char* fileAcl;  // setfacl -m of the old files, or nothing
    mode_t mode;
  } cases[] = {
      {"no ACL, mode 664", nullptr, 0664},
      {"no ACL, mode 640", nullptr, 0640},
      {"an ACL of its own", "u:nobody:r--,g::rw-,m::rw-", 0660},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiskDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    prepareGame(dir);
    if (!DiskDirectory::run("setfacl -d -m u:nobody:rwx,g::r,o::- '" + dir.path() + "'")) {
      GTEST_SKIP() << "the file system under " << dir.path() << " keeps no ACLs";
    }
    for (const char* name : {kDataFileName, kMapFileName}) {
      ASSERT_EQ(::chmod(dir.file(name).c_str(), c.mode), 0);
      if (c.fileAcl != nullptr) {
        ASSERT_TRUE(DiskDirectory::run(std::string("setfacl -m ") + c.fileAcl + " '" + dir.file(name) + "'"));
      }
    }
    const Permissions data = permissionsOf(dir.file(kDataFileName));
    const Permissions map = permissionsOf(dir.file(kMapFileName));
    ASSERT_FALSE(data.acl.empty());
    const ProcessResult run = runQuorvexBinary(dir.path(), kKeys, {"--seed=5"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(mapProblem(readFileBytes(dir.file(kDataFileName)), readFileBytes(dir.file(kMapFileName))), "");
    EXPECT_EQ(permissionsOf(dir.file(kDataFileName)), data) << permissionsOf(dir.file(kDataFileName)).acl;
    EXPECT_EQ(permissionsOf(dir.file(kMapFileName)), map) << permissionsOf(dir.file(kMapFileName)).acl;
    // A file the run makes anew takes the directory's default, as any does.
    writeFileBytes(dir.file("fresh"), "");
    const ProcessResult withSvg = runQuorvexBinary(dir.path(), kKeys, {"--seed=5", "--svg=u.svg"});
    ASSERT_EQ(withSvg.exitStatus, 0) << withSvg.output;
    EXPECT_EQ(permissionsOf(dir.file("u.svg")).acl, permissionsOf(dir.file("fresh")).acl);
  }
}

// The inode flags the owner may set (no dump, no atime updates) stay on the
// files, and those the directory would give a new file do not come.
TEST(Permissions, InodeFlagsOfTheOldFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "chattr of the test's files is done as root";
  if (!toolsThere("chattr")) GTEST_SKIP() << "chattr (e2fsprogs) is not installed";
  const struct {
    const char* name;
    const char* fileFlags;       // chattr of the old files
    const char* directoryFlags;  // chattr of the directory, inherited by new files
  } cases[] = {
      {"d and A on the files", "+dA", nullptr},
      {"d on the directory, none on the files", nullptr, "+d"},
      {"A on the files, d on the directory", "+A", "+d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiskDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    prepareGame(dir);
    if (c.fileFlags != nullptr) {
      for (const char* name : {kDataFileName, kMapFileName}) {
        if (!DiskDirectory::run(std::string("chattr ") + c.fileFlags + " '" + dir.file(name) + "'")) {
          GTEST_SKIP() << "the file system under " << dir.path() << " refuses chattr " << c.fileFlags;
        }
      }
    }
    if (c.directoryFlags != nullptr &&
        !DiskDirectory::run(std::string("chattr ") + c.directoryFlags + " '" + dir.path() + "'")) {
      GTEST_SKIP() << "the file system under " << dir.path() << " refuses chattr " << c.directoryFlags;
    }
    const int data = flagsOf(dir.file(kDataFileName));
    const int map = flagsOf(dir.file(kMapFileName));
    ASSERT_GE(data, 0);
    const ProcessResult run = runQuorvexBinary(dir.path(), kKeys, {"--seed=5"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(mapProblem(readFileBytes(dir.file(kDataFileName)), readFileBytes(dir.file(kMapFileName))), "");
    EXPECT_EQ(flagsOf(dir.file(kDataFileName)), data) << outputOf("lsattr '" + dir.file(kDataFileName) + "'");
    EXPECT_EQ(flagsOf(dir.file(kMapFileName)), map) << outputOf("lsattr '" + dir.file(kMapFileName) + "'");
  }
}

// A game directory that takes no new name (chattr +i): no record and no
// temporary can be made, so the existing files are written in place.
TEST(Permissions, ImmutableDirectoryGetsItsFilesWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "chattr +i needs root";
  if (!toolsThere("chattr")) GTEST_SKIP() << "chattr (e2fsprogs) is not installed";
  DiskDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  prepareGame(dir);
  const std::string before = readFileBytes(dir.file(kDataFileName));
  if (!DiskDirectory::run("chattr +i '" + dir.path() + "'")) {
    GTEST_SKIP() << "the file system under " << dir.path() << " refuses chattr +i";
  }
  const ProcessResult run = runQuorvexBinary(dir.path(), kKeys, {"--seed=5"});
  ASSERT_TRUE(DiskDirectory::run("chattr -i '" + dir.path() + "'"));
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  const std::string after = readFileBytes(dir.file(kDataFileName));
  EXPECT_EQ(universeProblem(before, after), "");
  EXPECT_EQ(mapProblem(after, readFileBytes(dir.file(kMapFileName))), "");
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{kMapFileName, kDataFileName}));
}

}  // namespace
}  // namespace quorvex::testing
