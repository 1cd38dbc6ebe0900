// A whole run on an in-memory file system, from arbitrary header bytes and
// name-file bytes. The run must end, with exit status 0 or 1, and leave the
// files either as they were or complete. Then --check with each extra output
// and --route on the files left, one warp field set to fuzzed bytes when
// byte 0 says so: each gives the verdict on damage the check gives and
// writes nothing but what it was asked for.
//
// Input: byte 0 chooses the keys and the shape of the files, bytes 1 and 2
// the random seed, bytes 3..10 the eight header bytes (with bytes 1..4 also
// the damaged field's place and bytes 5..6 its value), the rest the name file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/universe_check.h"
#include "app/check_mode.h"
#include "app/route_mode.h"
#include "app/run_sequence.h"
#include "gamefile/game_data_file.h"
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

// One of --check's extra outputs, to a file or to standard output.
struct Extra {
  quorvex::OutputKind kind;
  const char* file;
};
constexpr Extra kExtras[] = {{quorvex::kExportOutput, "universe.json"},
                             {quorvex::kSvgOutput, "universe.svg"},
                             {quorvex::kPageOutput, "universe.html"}};

// Runs --check with each extra output (to a file, then to standard output)
// and --route on the files in `fs`; `damaged` when obdata.dat has a field the
// reader does not take.
void checkActions(MemoryFileSystem& fs, const std::uint8_t* data, bool damaged) {
  std::string out;
  std::string errors;
  quorvex::ActionStreams streams;
  streams.output = [&out](std::string_view text) {
    out += text;
    return true;
  };
  streams.error = [&errors](std::string_view text) { errors.append(text).append("\n"); };
  const auto before = fs.snapshot();
  const int checked = quorvex::checkInPlace(fs, quorvex::RunOptions{}, streams);
  require(checked == 0 || checked == 1, "--check status", std::to_string(checked));
  if (damaged) require(checked == 1, "--check passed a damaged obdata.dat");
  require(fs.snapshot() == before, "--check changed the files");
  for (const Extra& extra : kExtras) {
    for (const bool toFile : {true, false}) {
      quorvex::RunOptions options;
      options.outputPaths[extra.kind] = toFile ? extra.file : quorvex::kStandardOutputName;
      out.clear();
      errors.clear();
      const int status = quorvex::checkInPlace(fs, options, streams);
      require(status == 0 || status == 1, "--check with an output: status", std::to_string(status));
      require(status == 1 || checked == 0, "--check with an output passed what --check alone did not");
      auto after = fs.snapshot();
      const bool written = after.erase(extra.file) != 0;
      require(after == before, "--check with an output changed the game's files");
      if (damaged) {
        require(!written && errors.find("is damaged") != std::string::npos, "an output of a damaged universe", errors);
      }
      if (written) {
        quorvex::FileHandle directory;
        bool readable = false;
        require(fs.openDirectory(quorvex::FileHandle::currentDirectory(), ".", directory, readable) == 0 &&
                    fs.removeFile(directory, extra.file) == 0,
                "removing", extra.file);
        fs.release(directory);
      }
    }
  }
  out.clear();
  errors.clear();
  const int from = 1 + (data[1] | (data[2] << 8)) % quorvex::kSectorCount;
  const int to = 1 + (data[3] | (data[4] << 8)) % quorvex::kSectorCount;
  const int routed = quorvex::printRoute(fs, from, to, quorvex::kStandardOutputName, streams);
  require(routed == 0 || routed == 1, "--route status", std::to_string(routed));
  if (damaged) require(routed == 1 && out.empty(), "--route on a damaged universe", out);
  require(fs.snapshot() == before, "--route changed the files");
  require(fs.openFiles() == 0, "files left open by --check or --route");
}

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

  std::string universe = after;
  if ((shape & 128) != 0 && universe.size() >= quorvex::kUniverseFileSize) {
    const int sector = 1 + (data[1] | (data[2] << 8)) % quorvex::kSectorCount;
    const int direction = 1 + data[3] % 6;
    const std::size_t offset = quorvex::warpFieldOffset(sector, direction);
    universe[offset] = static_cast<char>(data[5]);
    universe[offset + 1] = static_cast<char>(data[6]);
    fs.putFile(quorvex::kDataFileName, universe);
  }
  const bool damaged =
      universe.size() >= quorvex::kUniverseFileSize && quorvex::readWarpTable(universe).damage.has_value();
  checkActions(fs, data, damaged);
  return 0;
}
