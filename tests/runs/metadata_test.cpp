// Owner, group, mode, a user.* attribute and a POSIX ACL entry of the files a
// run rewrites, through the real binary run as other users (root switches
// ids in a forked child): after a run they are the same as before, or the
// run refuses with a message and leaves no trace.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "app/run_sequence.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

struct Ids {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

struct Case {
  const char* name;
  mode_t directoryMode;
  uid_t directoryOwner;
  gid_t directoryGroup;
  uid_t fileOwner;
  gid_t fileGroup;
  mode_t fileMode;
  Ids runner;
  bool attributes;  // a user.* attribute and a named-user ACL entry on the files
};

// What the run must keep of a file.
struct Kept {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::string attributes;  // every name=value, in order
  bool operator==(const Kept&) const = default;
};

std::string attributesOf(const std::string& path) {
  std::vector<char> names(4096);
  const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
  std::string all;
  for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size);) {
    const std::string name = names.data() + at;
    at += name.size() + 1;
    std::vector<char> value(4096);
    const ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    all += name + "=" + std::string(value.data(), static_cast<std::size_t>(std::max<ssize_t>(length, 0))) + ";";
  }
  return all;
}

Kept keptOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return {st.st_uid, st.st_gid, st.st_mode & 07777, attributesOf(path)};
}

// An access ACL as the kernel stores it: owner rw, user 2003 rw, group r, mask rw, others r.
std::string aclWithNamedUser() {
  std::string acl;
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) acl += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    acl += static_cast<char>(tag & 0xff);
    acl += static_cast<char>(tag >> 8);
    acl += static_cast<char>(perm & 0xff);
    acl += static_cast<char>(perm >> 8);
    u32(id);
  };
  u32(2);  // the format's version
  entry(0x01, 6, 0xffffffff);
  entry(0x02, 6, 2003);
  entry(0x04, 4, 0xffffffff);
  entry(0x10, 6, 0xffffffff);
  entry(0x20, 4, 0xffffffff);
  return acl;
}

// Runs the binary in `directory` as `ids`; its exit status, its output in `output`.
int runAs(const Ids& ids, const std::string& directory, const std::vector<std::string>& arguments,
          std::string& output) {
  const std::string log = directory + ".output";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(ids.groups.size(), ids.groups.data()) != 0 || ::setresgid(ids.gid, ids.gid, ids.gid) != 0 ||
        ::setresuid(ids.uid, ids.uid, ids.uid) != 0 || ::chdir(directory.c_str()) != 0) {
      ::_exit(99);
    }
    std::string command = "printf '250\\rY1\\r' | '" + std::string(QUORVEX_BINARY) + "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    command += " > '" + log + "' 2>&1";
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(98);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  output = fileExists(log) ? readFileBytes(log) : "";
  ::unlink(log.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const Case kCases[] = {
    // A group member in a group-writable directory: the files stay the owner's.
    {"GroupMember", 0775, 2001, 3000, 2001, 3000, 0660, {2002, 2002, {2002, 3000}}, false},
    // The files' owner, with an ACL entry for another user and a user.* attribute.
    {"OwnerWithAcl", 0755, 2001, 2001, 2001, 2001, 0664, {2001, 2001, {2001}}, true},
    // Root keeps another user's files theirs, ACL and attribute included.
    {"RootWithAcl", 0755, 2001, 2001, 2001, 2001, 0664, {0, 0, {0}}, true},
    // A sticky, world-writable directory of root's files, run by nobody.
    {"StickyDirectory", 01777, 0, 0, 0, 0, 0666, {65534, 65534, {65534}}, false},
    // A group member who may not write the files: refused, nothing touched.
    {"ReadOnlyForTheGroup", 0775, 2001, 3000, 2001, 3000, 0640, {2002, 2002, {2002, 3000}}, false},
};

// A group member who may write obdata.dat but not the map, or not one of
// the extra outputs: refused before the first question, naming the file and
// its owner.
TEST(Metadata, AnotherUsersFileThatCannotBeWrittenInPlaceIsRefusedBeforeTheDialogue) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to other users needs root";
  const struct {
    std::string file;
    std::string option;  // that names it, or "" for the map
  } cases[] = {
      {kMapFileName, ""},          {"u.svg", "--svg=u.svg"},    {"u.json", "--report=u.json"},
      {"u.geo", "--export=u.geo"}, {"u.html", "--html=u.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchDirectory dir;
    writeFileBytes(dir.file(kDataFileName), sampleUniverse());
    writeFileBytes(dir.file(c.file), "an old file\r\n");
    for (const auto& [name, mode] : {std::pair{std::string(kDataFileName), 0660}, std::pair{c.file, 0640}}) {
      ASSERT_EQ(::chown(dir.file(name).c_str(), 2001, 3000), 0);
      ASSERT_EQ(::chmod(dir.file(name).c_str(), static_cast<mode_t>(mode)), 0);
    }
    ASSERT_EQ(::chown(dir.path().c_str(), 2001, 3000), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0775), 0);
    const std::string data = readFileBytes(dir.file(kDataFileName));
    const auto before = dir.entries();
    std::vector<std::string> arguments{"--seed=5"};
    if (!c.option.empty()) arguments.push_back(c.option);
    std::string output;
    EXPECT_EQ(runAs({2002, 2002, {2002, 3000}}, dir.path(), arguments, output), 1);
    EXPECT_NE(output.find(c.file + " belongs to another user (uid 2001)"), std::string::npos) << output;
    EXPECT_EQ(output.find("Enter desired"), std::string::npos) << output;
    EXPECT_EQ(readFileBytes(dir.file(kDataFileName)), data);
    EXPECT_EQ(readFileBytes(dir.file(c.file)), "an old file\r\n");
    EXPECT_EQ(dir.entries(), before);
    ::chmod(dir.path().c_str(), 0700);
    ::chown(dir.path().c_str(), 0, 0);
  }
}

TEST(Metadata, OwnerGroupModeAndAttributesKeptOrTheRunRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to other users needs root";
  const std::vector<std::string> files{kDataFileName, kMapFileName, "u.svg"};
  int kept = 0, refused = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    writeFileBytes(dir.file(kDataFileName), sampleUniverse());
    writeFileBytes(dir.file(kMapFileName), "an old map\r\n");
    writeFileBytes(dir.file("u.svg"), "<svg>old</svg>\n");
    bool attributesSupported = true;
    for (const std::string& name : files) {
      const std::string path = dir.file(name);
      ASSERT_EQ(::chown(path.c_str(), c.fileOwner, c.fileGroup), 0);
      ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
      if (c.attributes) {
        const std::string acl = aclWithNamedUser();
        attributesSupported = attributesSupported && ::setxattr(path.c_str(), "user.origin", "kept", 4, 0) == 0 &&
                              ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
      }
    }
    if (!attributesSupported) {
      std::cout << c.name << ": skipped, the file system takes no user.* attribute or ACL here" << std::endl;
      continue;
    }
    ASSERT_EQ(::chown(dir.path().c_str(), c.directoryOwner, c.directoryGroup), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), c.directoryMode), 0);
    std::vector<Kept> before;
    for (const std::string& name : files) before.push_back(keptOf(dir.file(name)));
    const std::vector<std::string> entriesBefore = dir.entries();
    const std::string dataBefore = readFileBytes(dir.file(kDataFileName));

    std::string output;
    const int status = runAs(c.runner, dir.path(), {"--seed=5", "--svg=u.svg"}, output);
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_TRUE(keptOf(dir.file(files[i])) == before[i])
          << files[i] << ": owner " << keptOf(dir.file(files[i])).owner << " group " << keptOf(dir.file(files[i])).group
          << " mode " << std::oct << keptOf(dir.file(files[i])).mode << std::dec << " attributes "
          << keptOf(dir.file(files[i])).attributes << "\n"
          << output;
    }
    EXPECT_EQ(dir.entries(), entriesBefore) << output;
    if (status == 0) {
      EXPECT_NE(readFileBytes(dir.file(kDataFileName)), dataBefore);
      ++kept;
    } else {
      EXPECT_EQ(status, 1) << output;
      EXPECT_EQ(readFileBytes(dir.file(kDataFileName)), dataBefore);
      EXPECT_NE(output.find("obdata.dat"), std::string::npos) << output;
      ++refused;
    }
    ::chmod(dir.path().c_str(), 0700);
    ::chown(dir.path().c_str(), 0, 0);
  }
  std::cout << "metadata: " << kept << " runs kept owner, group, mode and attributes; " << refused
            << " refused without a trace" << std::endl;
  EXPECT_EQ(refused, 1);
}

}  // namespace
}  // namespace quorvex::testing
