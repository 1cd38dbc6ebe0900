// The bash completion installed beside the program: options from its --help,
// the values of --coordinates, directories for -C.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace quorvex::testing {
namespace {

std::string completionScript() {
  const std::string source = __FILE__;
  return source.substr(0, source.rfind("/tests/")) + "/completion/quorvex";
}

// What the completion offers for `words` (the binary first, the word being
// completed last), one offer per line, sorted.
std::string offers(const std::vector<std::string>& words) {
  std::string array = "'" + std::string(QUORVEX_BINARY) + "'";
  for (const std::string& word : words) array += " '" + word + "'";
  const std::string script = "source '" + completionScript() + "' && COMP_WORDS=(" + array +
                             ") && COMP_CWORD=" + std::to_string(words.size()) +
                             " && _quorvex && printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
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

TEST(BashCompletion, OffersTheOptionsOfHelpAndTheirValues) {
  ScratchDirectory dir;
  ASSERT_EQ(::mkdir(dir.file("game3").c_str(), 0755), 0);
  writeFileBytes(dir.file("garden.txt"), "");
  const struct {
    std::vector<std::string> words;
    std::string expected;
  } cases[] = {
      {{"--co"}, "--color=\n--complexity=\n--coordinates=\n"},
      {{"--ch"}, "--check\n"},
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
