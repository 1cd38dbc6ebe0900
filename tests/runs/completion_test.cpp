// The bash completion installed beside the program, as the build writes it
// from the option table: the options (those that take a value with their
// "="), the values of --coordinates, directories for -C.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace quorvex::testing {
namespace {

std::string completionScript() { return QUORVEX_COMPLETION; }

// What the completion offers for `words` (the binary first, the word being
// completed last), one offer per line, sorted, with "compopt -o nospace" when
// it asks for no blank behind the word.
std::string offers(const std::vector<std::string>& words) {
  std::string array = "'" + std::string(QUORVEX_BINARY) + "'";
  for (const std::string& word : words) array += " '" + word + "'";
  // compopt works only inside a real completion: here it says what it was asked.
  const std::string script = "source '" + completionScript() +
                             "' && compopt() { echo \"compopt $*\"; } && COMP_WORDS=(" + array +
                             ") && COMP_CWORD=" + std::to_string(words.size()) +
                             " && _quorvex && printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort";
  // The script travels in the environment, so that its quotes need no escaping.
  ::setenv("QUORVEX_COMPLETION_TEST", script.c_str(), 1);
  std::FILE* pipe = ::popen("bash -c 'eval \"$QUORVEX_COMPLETION_TEST\"' 2>&1", "r");
  if (pipe == nullptr) return "popen failed";
  std::string output;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

TEST(BashCompletion, OffersTheOptionsAndTheirValues) {
  ScratchDirectory dir;
  ASSERT_EQ(::mkdir(dir.file("game3").c_str(), 0755), 0);
  writeFileBytes(dir.file("garden.txt"), "");
  const struct {
    std::vector<std::string> words;
    std::string expected;
  } cases[] = {
      {{"--co"}, "--color=\n--complexity=\n--coordinates=\n"},
      {{"--ch"}, "--check\n"},
      // An option that takes a value is completed with its "=" and no blank.
      {{"--sv"}, "compopt -o nospace\n--svg=\n"},
      {{"--rep"}, "compopt -o nospace\n--report=\n"},
      {{"--exp"}, "compopt -o nospace\n--export=\n"},
      {{"--pre"}, "compopt -o nospace\n--prefer=\n"},
      {{"--dr"}, "--dry-run\n"},
      // Every option once, as the parser knows it.
      {{"-"},
       "--check\n--color=\n--complexity=\n--coordinates=\n--directory=\n--dry-run\n--export=\n--help\n"
       "--html=\n--jobs=\n--no-pager\n--prefer=\n--report=\n--route=\n--seed=\n--show\n--svg=\n--tries=\n--version\n-"
       "C\n-V\n-c\n-"
       "h\n-n\n"
       "-s\n"},
      {{"--coordinates", "=", "a"}, "after\n"},  // bash splits at "="
      {{"--coordinates", "=", ""}, "after\nbefore\nnone\n"},
      {{"--coordinates", "="}, "after\nbefore\nnone\n"},
      {{"--coordinates=n"}, "none\n"},  // not split
      {{"-c", "250", "--coordinates", "b"}, "before\n"},
      {{"-C", "ga"}, "game3\n"},  // directories only
      {{"--svg", "=", "ga"}, "game3\ngarden.txt\n"},
      {{"--report", "ga"}, "game3\ngarden.txt\n"},
      {{"-c", ""}, "\n"},  // a number: nothing offered
      {{"--prefer", "=", "d"}, "dead-ends\n"},
      {{"--prefer", "=", "c"}, "choke-points\n"},
      {{"--html", "=", "ga"}, "game3\ngarden.txt\n"},
      {{"--color=n"}, "never\n"},
      {{"--export", "ga"}, "game3\ngarden.txt\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& word : c.words) line += word + " ";
    EXPECT_EQ(offers(c.words), c.expected) << line;
  }
}

}  // namespace
}  // namespace quorvex::testing
