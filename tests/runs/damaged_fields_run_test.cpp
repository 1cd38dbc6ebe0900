// Warp fields out of 1..1000 in obdata.dat, through the real binary (in the
// sanitizer build, the sanitized one): --check, the page, the export, the
// picture and the route all give one verdict, naming the same field, and
// write nothing; no sanitizer speaks up.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gamefile/game_data_layout.h"
#include "gamefile/game_file_names.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

// Makes one sound game with a real run, then damages one warp field at a time and runs the binary
// over the result in each output mode. A field's sector, direction and value serve twice: they
// locate and fill the two bytes to overwrite, and they form the text each message must contain.
// The plain --check run goes first in each round, because its standard output is the reference for
// the later runs that combine --check with an output.
struct Field {
  int sector;
  int direction;
  std::int16_t value;
};

// The four values seen to break the page, then a sample from a fixed seed
// of places and values outside 0..1000.
std::vector<Field> damagedFields() {
  std::vector<Field> fields = {{12, 3, 32767}, {1, 1, -1}, {500, 6, 1001}, {1000, 2, -32768}};
  std::mt19937 random(29);
  std::uniform_int_distribution<int> sector(1, 1000);
  std::uniform_int_distribution<int> direction(1, 6);
  // The cast to 16 bits wraps the upper part: 32768 becomes -32768 and 65534 becomes -2, so no
  // draw lands in 0..1000. -1 is never drawn, but the fixed list has it.
  std::uniform_int_distribution<int> value(1001, 65535 - 1);  // as unsigned: 1001..32767, then negatives
  for (int i = 0; i < 12; ++i) {
    // Braces evaluate left to right, so the three draws keep their order and the seed gives the
    // same fields on every run with one standard library.
    fields.push_back({sector(random), direction(random), static_cast<std::int16_t>(value(random))});
  }
  return fields;
}

bool sanitizerSpoke(const std::string& text) {
  // "runtime error" is how UndefinedBehaviorSanitizer words its reports, which don't carry its
  // name.
  return text.find("AddressSanitizer") != std::string::npos || text.find("runtime error") != std::string::npos ||
         text.find("LeakSanitizer") != std::string::npos;
}

TEST(DamagedFields, OneVerdictFromEveryReaderAndNoReadOutsideATable) {
  ScratchDirectory dir;
  writeFileBytes(dir.file(kDataFileName), sampleUniverse());
  ASSERT_EQ(runWithSeparateStreams(QUORVEX_BINARY, dir.path(), "-s 29 -c 900 --coordinates=before").status, 0);
  const std::string sound = readFileBytes(dir.file(kDataFileName));
  const std::string map = readFileBytes(dir.file(kMapFileName));
  for (const Field& field : damagedFields()) {
    const std::string words = std::to_string(field.sector) + " -> " + std::to_string(field.value) + " (direction " +
                              std::to_string(field.direction) + ")";
    SCOPED_TRACE(words);
    // Starting from the sound bytes each round keeps one damaged field from piling onto the next.
    std::string damaged = sound;
    const std::size_t at = warpFieldOffset(field.sector, field.direction);
    // Low byte first: 1001 is 0x03e9, stored as e9 03, and -32768 is stored as 00 80.
    damaged[at] = static_cast<char>(static_cast<std::uint16_t>(field.value) & 0xff);
    damaged[at + 1] = static_cast<char>(static_cast<std::uint16_t>(field.value) >> 8);
    writeFileBytes(dir.file(kDataFileName), damaged);

    const SeparateStreams check = runWithSeparateStreams(QUORVEX_BINARY, dir.path(), "--check");
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("warps to no sector 1..1000"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(words), std::string::npos) << check.out;
    EXPECT_FALSE(sanitizerSpoke(check.err)) << check.err;
    const std::string verdict =
        "obdata.dat is damaged (warps to no sector 1..1000: " + words + "); quorvex --check lists every fault";
    for (const char* output : {"--html=u.html", "--export=u.json", "--svg=u.svg", "--html=-", "--svg=-"}) {
      SCOPED_TRACE(output);
      const SeparateStreams run = runWithSeparateStreams(QUORVEX_BINARY, dir.path(), std::string("--check ") + output);
      EXPECT_EQ(run.status, 1);
      // With "-" as the output name too, standard output must hold the check's listing and nothing
      // more.
      EXPECT_EQ(run.out, check.out);
      EXPECT_NE(run.err.find("nothing written to "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(verdict), std::string::npos) << run.err;
      EXPECT_FALSE(sanitizerSpoke(run.err)) << run.err;
    }
    // The verdict is expected whether or not the damaged sector is an end of the route.
    for (const char* route : {"--route=1,500", "--route=12,13 --export=r.json"}) {
      SCOPED_TRACE(route);
      const SeparateStreams run = runWithSeparateStreams(QUORVEX_BINARY, dir.path(), route);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(verdict), std::string::npos) << run.err;
      EXPECT_FALSE(sanitizerSpoke(run.err)) << run.err;
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{kMapFileName, kDataFileName}));
    // Compared with the damaged bytes, not the sound ones: no run may repair the file either.
    EXPECT_EQ(readFileBytes(dir.file(kDataFileName)), damaged);
    EXPECT_EQ(readFileBytes(dir.file(kMapFileName)), map);
  }
}

}  // namespace
}  // namespace quorvex::testing
