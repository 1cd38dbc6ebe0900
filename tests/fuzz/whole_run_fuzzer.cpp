// A whole run on an in-memory file system, from arbitrary header bytes and
// name-file bytes. The run must end, with exit status 0 or 1, and leave the
// files either as they were or complete.
//
// Input: byte 0 chooses the keys and the shape of the files, bytes 1 and 2
// the random seed, bytes 3..10 the eight header bytes, the rest the name file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/run_sequence.h"
#include "output/game_data_file.h"
#include "tests/support/maze_checks.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/test_support.h"

namespace {

using quorvex::testing::mapProblem;
using quorvex::testing::MemoryConsole;
using quorvex::testing::MemoryFileSystem;
using quorvex::testing::universeProblem;

void require(bool condition, const char* what, const std::string& detail = {}) {
  if (condition) return;
  std::fprintf(stderr, "whole_run_fuzzer: %s %s\n", what, detail.c_str());
  std::abort();
}

constexpr const char* kKeyChoices[] = {"250\rY1\r", "5\rN", "1800\ry2\r", "x\r42\rqn"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 11) return 0;
  const std::uint8_t shape = data[0];
  const std::string_view keys = kKeyChoices[shape & 3];
  const bool hasNameFile = (shape & 4) != 0;
  const bool rawHeader = (shape & 8) != 0;  // else each field is made a sector number
  static const std::size_t kDataSizes[] = {96, quorvex::kUniverseFileSize, quorvex::kUniverseFileSize + 77, 90};
  const std::size_t dataSize = kDataSizes[(shape >> 4) & 3];

  std::string image(dataSize, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 13 + 5) % 253);
  for (std::size_t i = 0; i < 8; i += 2) {
    unsigned value = data[3 + i] | (data[4 + i] << 8);
    if (!rawHeader) value = 1 + value % 1000;
    const std::size_t offset = quorvex::kHeaderOffset + i;
    if (offset < image.size()) image[offset] = static_cast<char>(value & 0xff);
    if (offset + 1 < image.size()) image[offset + 1] = static_cast<char>(value >> 8);
  }
  const std::string nameFile(reinterpret_cast<const char*>(data) + 11, size - 11);

  MemoryFileSystem fs;
  fs.putFile(quorvex::kDataFileName, image);
  if (hasNameFile) fs.putFile(quorvex::kNameFileName, nameFile);
  if (shape & 64) fs.putFile(quorvex::kMapFileName, "an old map\r\n");
  MemoryConsole console{std::string(keys)};
  quorvex::RunOptions options;
  options.seed = static_cast<std::uint64_t>(data[1] | (data[2] << 8));

  const int status = quorvex::runQuorvex(console, fs, options);
  require(status == 0 || status == 1, "exit status", std::to_string(status));
  require(fs.openFiles() == 0, "files left open");

  const auto files = fs.snapshot();
  for (const auto& [name, content] : files) {
    const bool known =
        name == quorvex::kDataFileName || name == quorvex::kNameFileName || name == quorvex::kMapFileName;
    require(known, "unexpected file", name);
  }
  const std::string& after = files.at(quorvex::kDataFileName);
  if (status == 0) {
    require(universeProblem(image, after).empty(), "obdata.dat:", universeProblem(image, after));
    require(mapProblem(after, files.at(quorvex::kMapFileName)).empty(),
            "UNIVERSE.MAP:", mapProblem(after, files.at(quorvex::kMapFileName)));
  } else {
    // Every failure here comes before the update (a refused header, the
    // end of the keys or of the names, or the continuity error).
    require(after == image, "obdata.dat changed by a failed run");
  }
  // A name file with content stays as it was; an empty one goes with a
  // complete run and stays with a failed one; none is ever created.
  const bool nameFileLeft = files.count(quorvex::kNameFileName) != 0;
  if (hasNameFile && (!nameFile.empty() || status != 0)) {
    require(nameFileLeft && files.at(quorvex::kNameFileName) == nameFile, "nebulae.txt changed");
  } else {
    require(!nameFileLeft, "nebulae.txt left behind");
  }
  return 0;
}
