// Whole runs in memory for 300 seeds across factors, coordinate modes and
// name sources, each digested (exit status, console bytes, every file left
// behind) and compared with digests recorded from the program before any
// speed work. A change meant to keep the output as it is must leave these
// alone; one meant to change it must say so and record new ones.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/dialogue.h"
#include "app/run_sequence.h"
#include "support/memory_file_system.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

// FNV-1a, 64 bits: enough to tell any two outputs apart here.
class Digest {
 public:
  void add(std::string_view bytes) {
    addLength(bytes.size());
    for (const char c : bytes) mix(static_cast<unsigned char>(c));
  }
  void addLength(std::uint64_t n) {
    for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(n >> (8 * i)));
  }
  std::uint64_t value() const { return state_; }

 private:
  void mix(unsigned char byte) { state_ = (state_ ^ byte) * 0x100000001b3ULL; }
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

std::string nameFile() {
  std::string text;
  for (int i = 1; i <= 58; ++i) text += "Nebula number " + std::to_string(i) + "\r\n";
  return text;
}

// The console text with the version line as the POSIX build shows it: the
// line names the system the program was built for, and it alone may differ.
std::string posixVersionLine(std::string text) {
  const std::string posix = "Version " QUORVEX_VERSION " for POSIX systems";
  if (const std::size_t at = text.find(kVersionLine); at != std::string::npos) {
    text.replace(at, std::string_view(kVersionLine).size(), posix);
  }
  return text;
}

// Run i of 300: the factor cycles through six values, the coordinate mode
// through three, every fourth run has a name file.
constexpr std::array<int, 6> kFactors = {5, 250, 900, 1800, 17, 1234};
constexpr std::array<std::int16_t, 3> kPlacements = {kCoordinatesBefore, kCoordinatesAfter, kNoCoordinates};

void digestRun(int i, Digest& digest) {
  MemoryFileSystem fs;
  fs.putFile(kDataFileName, sampleUniverse());
  if (i % 4 == 0) fs.putFile(kNameFileName, nameFile());
  MemoryConsole console;
  RunOptions options;
  options.seed = static_cast<std::uint64_t>(i) * 7919;
  options.complexity = kFactors[static_cast<std::size_t>(i) % kFactors.size()];
  options.coordinates = kPlacements[static_cast<std::size_t>(i) % kPlacements.size()];
  digest.addLength(static_cast<std::uint64_t>(runQuorvex(console, fs, options)));
  digest.add(posixVersionLine(console.output()));
  for (const auto& [name, content] : fs.snapshot()) {
    digest.add(name);
    digest.add(content);
  }
}

TEST(RunIdentity, ThreeHundredSeededRunsGiveTheRecordedOutput) {
  // One digest per factor, over its 50 runs, in the order of kFactors.
  constexpr std::array<std::uint64_t, 6> kRecorded = {
      0xa5cf5773a9b19fa7ULL, 0x4116457894d603eeULL, 0x6d679cec96b2ae3dULL,
      0x0248b0a600c9d325ULL, 0xc76c9fb465127957ULL, 0xd6dd9339e06caba6ULL,
  };
  std::array<Digest, 6> digests;
  for (int i = 1; i <= 300; ++i) digestRun(i, digests[static_cast<std::size_t>(i) % digests.size()]);
  for (std::size_t f = 0; f < digests.size(); ++f) {
    char shown[24];
    std::snprintf(shown, sizeof shown, "0x%016llxULL", static_cast<unsigned long long>(digests[f].value()));
    EXPECT_EQ(digests[f].value(), kRecorded[f]) << "factor " << kFactors[f] << ": digest " << shown;
  }
}

}  // namespace
}  // namespace quorvex::testing
