// Lays out universes for a range of seeds and prints, per seed, a digest of
// everything the layers without I/O make of it: the progress text, the
// patched obdata.dat image, UNIVERSE.MAP, the SVG, the report, the export
// and the page. The same range on two builds (Linux and Windows, one compiler and
// another) must print the same lines: byte for byte the same universe.
//
//   render-digest FIRST COUNT
//
// Seed i is laid out at one of six factors, one of three coordinate modes,
// one of three headers, with built-in names or a name file (in memory): the
// combination follows from i, so any range covers them all. Exit status 0,
// or 2 for bad arguments.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/universe_check.h"
#include "console/progress.h"
#include "errors/run_failure.h"
#include "files/byte_source.h"
#include "gamefile/game_data_file.h"
#include "gamefile/game_data_layout.h"
#include "nebulae/explode_nebulae.h"
#include "output/run_report.h"
#include "output/universe_export.h"
#include "output/universe_map.h"
#include "output/universe_page.h"
#include "output/universe_svg.h"
#include "platform/console_device.h"
#include "universe/lay_out_universe.h"

namespace {

using quorvex::UniverseModel;

// FNV-1a, 64 bits, with each part's length mixed in first.
std::uint64_t digestOf(std::string_view bytes) {
  std::uint64_t state = 0xcbf29ce484222325ULL;
  const auto mix = [&state](unsigned char byte) { state = (state ^ byte) * 0x100000001b3ULL; };
  for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(bytes.size() >> (8 * i)));
  for (const char c : bytes) mix(static_cast<unsigned char>(c));
  return state;
}

// The console the phases' progress goes to, kept as text.
class TextConsole : public quorvex::ConsoleDevice {
 public:
  int readByte() override { return -1; }
  void clearScreen() override {}
  void showUnderlineCursor() override {}
  bool isInteractive() const override { return false; }
  const std::string& text() const { return text_; }

 protected:
  void writeBytes(std::string_view bytes) override { text_.append(bytes); }

 private:
  std::string text_;
};

constexpr std::array<int, 6> kFactors = {5, 250, 900, 1800, 17, 1234};
constexpr std::array<std::int16_t, 3> kModes = {quorvex::kCoordinatesBefore, quorvex::kCoordinatesAfter,
                                                quorvex::kNoCoordinates};
// Ferrengi, Federation, southwest and northeast sectors.
constexpr std::array<std::array<std::int16_t, 4>, 3> kHeaders = {
    {{500, 600, 700, 800}, {1, 1000, 250, 750}, {999, 2, 40, 960}}};

// The stand-in data file make-sample-universe writes, with `header`.
std::string sampleImage(const std::array<std::int16_t, 4>& header) {
  std::string image(quorvex::kUniverseFileSize, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7 + 3) % 251);
  for (std::size_t i = 0; i < header.size(); ++i) quorvex::storeField(image, quorvex::kHeaderOffset + 2 * i, header[i]);
  return image;
}

// 58 names, some quoted with a comma inside, some with code page 437
// letters above 127, where the signedness of char would show.
std::string nameFile() {
  std::string text;
  for (int i = 1; i <= 58; ++i) {
    if (i % 7 == 0) {
      text += "\"Rim, sector " + std::to_string(i) + "\"";
    } else if (i % 5 == 0) {
      text += "Nebul\x82 \x8e\x99 " + std::to_string(i);
    } else {
      text += "Nebula number " + std::to_string(i);
    }
    text += i % 3 == 0 ? "\n" : "\r\n";
  }
  return text;
}

// One line: the run's settings, then the digest of each output (or of the
// message the run gave up with).
std::string digestLine(std::uint64_t i) {
  const int factor = kFactors[i % kFactors.size()];
  const std::int16_t mode = kModes[(i / kFactors.size()) % kModes.size()];
  const auto& header = kHeaders[(i / 3) % kHeaders.size()];
  const bool withNames = i % 2 == 1;
  const std::uint64_t seed = i % 4 < 2 ? i : i * 0x9E3779B97F4A7C15ULL;

  const auto model = std::make_unique<UniverseModel>();
  std::string image = sampleImage(header);
  model->state.header = quorvex::readSpecialSectorHeader(image);
  model->state.complexityBudget = static_cast<std::int16_t>(factor - 5);
  model->state.coordinateMode = mode;
  model->random.seed = seed;

  char settings[96];
  std::snprintf(settings, sizeof settings,
                "seed %llu factor %d mode %d header %d names %d:", static_cast<unsigned long long>(seed), factor, mode,
                header[0], withNames ? 1 : 0);
  std::string line = settings;
  const auto add = [&line](std::string_view bytes) {
    char shown[24];
    std::snprintf(shown, sizeof shown, " %016llx", static_cast<unsigned long long>(digestOf(bytes)));
    line += shown;
  };

  TextConsole console;
  quorvex::ConsoleProgress progress(console);
  try {
    const int walks = quorvex::layOutUniverse(*model, progress);
    quorvex::NebulaNameSource names;
    names.maxLength = quorvex::nameCharacters(mode);
    if (withNames) {
      names.useNameFile = true;
      names.file = std::make_unique<quorvex::StringByteSource>(nameFile());
    }
    quorvex::explodeNebulae(*model, progress, names);
    quorvex::patchUniverseImage(image, *model, progress);
    const std::string map = quorvex::renderUniverseMap(model->grid, progress);
    const int achieved = model->state.complexityBudget + 5;
    const quorvex::RunFigures figures{seed, factor, achieved, walks, factor - achieved, {}, false};
    const quorvex::ExportFacts facts{seed, factor, achieved, model->state.orientation, true};
    add(console.text());
    add(image);
    add(map);
    add(quorvex::renderUniverseSvg(*model));
    add(quorvex::renderRunReport(figures, quorvex::checkUniverse(image, &map, quorvex::renderUniverseMap)));
    add(quorvex::renderUniverseExport(*model, quorvex::warpTableOf(*model), facts));
    add(quorvex::renderUniversePage(*model, quorvex::warpTableOf(*model), seed));
  } catch (const quorvex::RunAbandoned& abandoned) {
    add(console.text());
    line += " gave up: ";
    line += abandoned.what();
  }
  return line;
}

bool parseCount(const char* text, std::uint64_t& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0' && value <= 1000000;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  if (argc != 3 || !parseCount(argv[1], first) || !parseCount(argv[2], count)) {
    std::fputs("Usage: render-digest FIRST COUNT (each 0 to 1000000)\n", stderr);
    return 2;
  }
  try {
    for (std::uint64_t i = first; i < first + count; ++i) std::printf("%s\n", digestLine(i).c_str());
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "render-digest: %s\n", failure.what());
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
