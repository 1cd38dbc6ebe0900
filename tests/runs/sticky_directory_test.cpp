// Links and files another user put in a shared sticky directory (/tmp, mode
// 1777), through the real binary run as root, with the system's own
// protections of such directories left as they are (most often off): a link
// of that user is never followed, dangling or not; that user's file there is
// neither written into nor replaced; links of this user or of the
// directory's owner are followed as before. The other user makes its files
// through setpriv in a child; without root the tests are skipped.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gamefile/game_file_names.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

// Runs the shell command `command` as kOtherUser (its group too, no
// supplementary groups); its exit status.
int asOtherUser(const std::string& command) {
  const pid_t child = ::fork();
  if (child == 0) {
    restoreDefaultSignals();
    const std::string id = std::to_string(kOtherUser);
    const std::string reuid = "--reuid=" + id;
    const std::string regid = "--regid=" + id;
    ::execlp("setpriv", "setpriv", reuid.c_str(), regid.c_str(), "--clear-groups", "/bin/sh", "-c", command.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A directory of its own under the system's temporary directory with mode
// `mode`, removed with everything in it at the end.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(mode_t mode) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-sticky-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    ::chmod(path_.c_str(), mode);
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct Planted {
  const char* name;
  const char* command;       // run as the other user; $S the sticky directory, $V the victim's directory
  bool directoryOfTheOther;  // the sticky directory belongs to the other user
  const char* arguments;     // of the binary, in the game's directory
  bool refused;
  const char* inMessage;
};

// What the other user plants, what the run is asked, and what must come of it.
constexpr Planted kPlanted[] = {
    {"another user's link to a root-only file, as the page", "ln -s \"$V/secret\" \"$S/page.html\"", false,
     "--check --html=\"$S/page.html\"", true,
     "/page.html is a symbolic link of another user (uid 65534) in the shared sticky directory "},
    {"another user's link to nothing, as the page", "ln -s \"$V/made.html\" \"$S/page.html\"", false,
     "--check --html=\"$S/page.html\"", true, "follows a link there only when it belongs to this user or to the "},
    {"another user's link to a root-only file, as the export of a run", "ln -s \"$V/secret\" \"$S/u.json\"", false,
     "-s 7 -c 250 --coordinates=none --export=\"$S/u.json\"", true, "/u.json is a symbolic link of another user"},
    {"another user's link to a root-only file, as the route's export", "ln -s \"$V/secret\" \"$S/route.json\"", false,
     "--route=1,500 --export=\"$S/route.json\"", true, "/route.json is a symbolic link of another user"},
    {"another user's file, as the page", "printf theirs > \"$S/page.html\"; chmod 666 \"$S/page.html\"", false,
     "--check --html=\"$S/page.html\"", true,
     "/page.html belongs to another user (uid 65534) in the shared sticky directory "},
    {"another user's file, as the picture of a run", "printf theirs > \"$S/u.svg\"; chmod 666 \"$S/u.svg\"", false,
     "-s 7 -c 250 --coordinates=none --svg=\"$S/u.svg\"", true,
     "does not write into or replace another user's file there"},
    {"another user's file, as the report of a dry run", "printf theirs > \"$S/r.json\"; chmod 666 \"$S/r.json\"", false,
     "-n -s 7 -c 250 --coordinates=none --report=\"$S/r.json\"", true, "/r.json belongs to another user"},
    {"another user's link to a root-only directory, on the way to the page", "ln -s \"$V\" \"$S/pages\"", false,
     "--check --html=\"$S/pages/page.html\"", true, "/pages is a symbolic link of another user (uid 65534)"},
    {"the directory owner's link", "ln -s \"$V/mine.html\" \"$S/page.html\"", true, "--check --html=\"$S/page.html\"",
     false, ""},
    {"the directory owner's file", "printf theirs > \"$S/page.html\"; chmod 666 \"$S/page.html\"", true,
     "--check --html=\"$S/page.html\"", false, ""},
};

std::string expand(std::string text, const std::string& sticky, const std::string& victim) {
  for (const auto& [mark, with] : {std::pair<std::string, std::string>{"$S", sticky}, {"$V", victim}}) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size())) {
      text.replace(at, mark.size(), with);
    }
  }
  return text;
}

// Every file under `root` with its bytes, links as their text.
std::map<std::string, std::string> treeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    if (entry.is_symlink()) {
      tree[path] = "link " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      tree[path] = readFileBytes(path);
    }
  }
  return tree;
}

TEST(StickyDirectories, AnotherUsersLinksAndFilesAreRefusedWhateverTheSystemSays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make the other user's links through setpriv";
  if (asOtherUser("true") != 0) GTEST_SKIP() << "setpriv cannot run a command as uid " << kOtherUser << " here";
  for (const Planted& planted : kPlanted) {
    SCOPED_TRACE(planted.name);
    ScratchDirectory game;
    writeFileBytes(game.file(kDataFileName), sampleUniverse());
    ASSERT_EQ(runWithSeparateStreams(QUORVEX_BINARY, game.path(), "-s 5 -c 250 --coordinates=none").status, 0);
    TemporaryDirectory sticky(01777);
    TemporaryDirectory victim(0700);  // root's own, which the other user cannot even enter
    writeFileBytes(victim.file("secret"), "root only\n");
    ::chmod(victim.file("secret").c_str(), 0600);
    if (planted.directoryOfTheOther) {
      ASSERT_EQ(::chown(sticky.path().c_str(), kOtherUser, kOtherUser), 0);
    }
    if (std::string(planted.command).find("\"$V/secret\"") == std::string::npos) {
      // The other user needs to reach only what it names.
      ::chmod(victim.path().c_str(), 0711);
    }
    ASSERT_EQ(asOtherUser(expand(planted.command, sticky.path(), victim.path())), 0);
    ::chmod(victim.path().c_str(), 0700);
    const auto gameBefore = treeOf(game.path());
    const auto victimBefore = treeOf(victim.path());
    const auto stickyBefore = treeOf(sticky.path());

    const SeparateStreams run =
        runWithSeparateStreams(QUORVEX_BINARY, game.path(), expand(planted.arguments, sticky.path(), victim.path()));
    if (planted.refused) {
      EXPECT_EQ(run.status, 1) << run.out << run.err;
      EXPECT_NE(run.err.find(planted.inMessage), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(sticky.path()), std::string::npos) << run.err;
      EXPECT_EQ(treeOf(game.path()), gameBefore);
      EXPECT_EQ(treeOf(victim.path()), victimBefore);
      EXPECT_EQ(treeOf(sticky.path()), stickyBefore);
    } else {
      // Followed or written as before: the page is where the name leads.
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_EQ(treeOf(game.path()), gameBefore);
      EXPECT_EQ(readFileBytes(victim.file("secret")), "root only\n");
      const std::vector<std::string> places = {sticky.file("page.html"), victim.file("mine.html"),
                                               victim.file("page.html")};
      bool written = false;
      for (const std::string& place : places) {
        written = written || (fileExists(place) && readFileBytes(place).starts_with("<!DOCTYPE html>"));
      }
      EXPECT_TRUE(written);
    }
  }
}

// The game's own files in a shared sticky game directory: another user's
// link as obdata.dat is not read by --check; another user's UNIVERSE.MAP is
// not replaced by a run.
TEST(StickyDirectories, TheGamesOwnFilesThereAreTreatedAlike) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make the other user's links through setpriv";
  if (asOtherUser("true") != 0) GTEST_SKIP() << "setpriv cannot run a command as uid " << kOtherUser << " here";
  TemporaryDirectory game(01777);
  TemporaryDirectory elsewhere(0755);
  writeFileBytes(elsewhere.file("universe.dat"), sampleUniverse());
  ASSERT_EQ(asOtherUser("ln -s '" + elsewhere.file("universe.dat") + "' '" + game.file(kDataFileName) + "'"), 0);
  const SeparateStreams check = runWithSeparateStreams(QUORVEX_BINARY, game.path(), "--check");
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find(std::string(kDataFileName) + " is a symbolic link of another user (uid 65534)"),
            std::string::npos)
      << check.out;
  const SeparateStreams run = runWithSeparateStreams(QUORVEX_BINARY, game.path(), "-s 5 -c 250 --coordinates=none");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("is a symbolic link of another user"), std::string::npos) << run.out;
  EXPECT_EQ(readFileBytes(elsewhere.file("universe.dat")), sampleUniverse());

  ASSERT_EQ(::unlink(game.file(kDataFileName).c_str()), 0);
  writeFileBytes(game.file(kDataFileName), sampleUniverse());
  ASSERT_EQ(asOtherUser("printf 'their map' > '" + game.file(kMapFileName) + "'; chmod 666 '" +
                        game.file(kMapFileName) + "'"),
            0);
  const SeparateStreams refused = runWithSeparateStreams(QUORVEX_BINARY, game.path(), "-s 5 -c 250 --coordinates=none");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find(std::string(kMapFileName) + " belongs to another user (uid 65534)"), std::string::npos)
      << refused.out;
  EXPECT_EQ(readFileBytes(game.file(kMapFileName)), "their map");
  EXPECT_EQ(readFileBytes(game.file(kDataFileName)), sampleUniverse());
}

}  // namespace
}  // namespace quorvex::testing
