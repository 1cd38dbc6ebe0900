#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/run_sequence.h"
#include "output/game_data_file.h"
#include "output/map_view.h"
#include "output/nebula_index.h"
#include "output/universe_check.h"
#include "output/universe_export.h"
#include "platform/file_system.h"
#include "platform/file_update.h"
#include "platform/run_failure.h"
#include "platform/terminal.h"

namespace {

constexpr int kUsageStatus = 2;

void writeTo(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Changes nothing but the export file; prints the figures and faults. 0 when
// sound (and exported), 1 otherwise.
int checkInPlace(const std::string& exportPath) {
  quorvex::PosixFileSystem fs;
  const quorvex::UniverseCheck check = quorvex::checkUniverseFiles(fs);
  writeTo(stdout, quorvex::formatCheckReport(check));
  if (exportPath.empty()) return check.sound() ? 0 : 1;
  std::string data;
  if (fs.readFile(quorvex::kDataFileName, data) != 0 || data.size() < quorvex::kUniverseFileSize) {
    writeTo(stderr, "quorvex: nothing exported to " + exportPath + ": obdata.dat holds no universe\n");
    return 1;
  }
  std::string map;
  const bool haveMap = fs.readFile(quorvex::kMapFileName, map) == 0;
  try {
    quorvex::replaceFileContents(fs, exportPath, quorvex::exportUniverseFiles(data, haveMap ? &map : nullptr),
                                 "writing " + exportPath);
  } catch (const quorvex::RunFailure& failure) {
    writeTo(stderr, std::string("quorvex: ") + failure.what() + "\n");
    return 1;
  }
  return check.sound() ? 0 : 1;
}

// Colours on a terminal that can show them, unless NO_COLOR is set and not
// empty; --color=always and --color=never decide alone.
bool wantColour(quorvex::ColorChoice choice) {
  if (choice != quorvex::ColorChoice::kAuto) return choice == quorvex::ColorChoice::kAlways;
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') return false;
  const char* term = std::getenv("TERM");
  return ::isatty(STDOUT_FILENO) == 1 && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

// Prints UNIVERSE.MAP for the terminal; the nebulae come from obdata.dat's
// names when it can be read. 1 when the map cannot be read or is wider than
// the terminal.
int showMap(quorvex::ColorChoice choice) {
  quorvex::PosixFileSystem fs;
  std::string map;
  if (const int error = fs.readFile(quorvex::kMapFileName, map)) {
    writeTo(stderr, std::string("quorvex: cannot read ") + quorvex::kMapFileName + ": " + std::strerror(error) + "\n");
    return 1;
  }
  winsize size{};
  const std::size_t width = quorvex::mapViewWidth(map);
  if (::isatty(STDOUT_FILENO) == 1 && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      size.ws_col < width) {
    writeTo(stderr, std::string("quorvex: ") + quorvex::kMapFileName + " needs a terminal " + std::to_string(width) +
                        " columns wide; this one has " + std::to_string(size.ws_col) + "\n");
    return 1;
  }
  std::optional<std::array<int, quorvex::kSectorCount + 1>> nebulae;
  std::string data;
  if (wantColour(choice) && fs.readFile(quorvex::kDataFileName, data) == 0 &&
      data.size() >= quorvex::kUniverseFileSize) {
    quorvex::NebulaNameTable names;
    for (int s = 1; s <= quorvex::kSectorCount; ++s) {
      const std::size_t at = quorvex::kNameOffset + quorvex::kSectorStride * static_cast<std::size_t>(s - 1);
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), quorvex::kNameRecordSize, names[s].begin());
    }
    nebulae = quorvex::nebulaNumbers(names);
  }
  writeTo(stdout, quorvex::renderMapView(map, nebulae ? &*nebulae : nullptr));
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const quorvex::CommandLine line = quorvex::parseCommandLine(argc, argv);
  switch (line.action) {
    case quorvex::CommandAction::kUsageError:
      writeTo(stderr, "quorvex: " + line.error + "\n" + quorvex::usageText());
      return kUsageStatus;
    case quorvex::CommandAction::kHelp:
      writeTo(stdout, quorvex::usageText());
      return 0;
    case quorvex::CommandAction::kVersion:
      writeTo(stdout, quorvex::versionText());
      return 0;
    case quorvex::CommandAction::kRun:
    case quorvex::CommandAction::kCheck:
    case quorvex::CommandAction::kShow:
      break;
  }
  if (!line.directory.empty() && ::chdir(line.directory.c_str()) != 0) {
    const int error = errno;
    writeTo(stderr, "quorvex: cannot work in directory '" + line.directory + "': " + std::strerror(error) + "\n");
    return kUsageStatus;
  }
  if (line.action == quorvex::CommandAction::kCheck) return checkInPlace(line.run.exportPath);
  if (line.action == quorvex::CommandAction::kShow) return showMap(line.color);

  quorvex::TerminalConsole console;
  quorvex::PosixFileSystem fs;
  return quorvex::runQuorvex(console, fs, line.run);
}
