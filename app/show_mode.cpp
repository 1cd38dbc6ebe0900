#include "app/show_mode.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/mode_streams.h"
#include "errors/exit_status.h"
#include "errors/run_failure.h"
#include "files/file_location.h"
#include "gamefile/game_data_file.h"
#include "gamefile/game_file_names.h"
#include "output/map_view.h"
#include "output/nebula_index.h"
#include "platform/current_directory.h"
#include "platform/file_system.h"
#include "platform/pager.h"
#include "platform/standard_streams.h"
#include "platform/system.h"
#include "platform/system_error.h"

namespace quorvex {
namespace {

// Colours on a terminal that can show them, unless NO_COLOR is set and not
// empty; --color=always and --color=never decide alone.
bool wantColour(ColorChoice choice) {
  if (choice != ColorChoice::kAuto) return choice == ColorChoice::kAlways;
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') return false;
  return standardOutputShowsColour();
}

// Prints the map view: through the pager when standard output is a terminal
// narrower or shorter than the map, as git does, so that the operator can
// scroll sideways; else (or with --no-pager) as it is. 0, or 1 when the
// text could not be written or the pager failed.
int printMapView(const std::string& view, std::size_t width, bool pager) {
  int columns = 0;
  int rows = 0;
  const auto lines = static_cast<std::size_t>(std::count(view.begin(), view.end(), '\n'));
  const std::string command = pager ? pagerCommand() : std::string();
  if (command.empty() || !standardOutputSize(columns, rows) ||
      (static_cast<std::size_t>(columns) >= width && static_cast<std::size_t>(rows) > lines)) {
    return writeOutput(view);
  }
  // The row letters (the first line) and column numbers (two characters)
  // stay in view where the default pager can keep them.
  const PagerOutcome outcome = runPager(command == kDefaultPager ? labelledDefaultPager(1, 2) : command, view);
  if (!outcome.started) {
    reportError("the pager '" + command + "' could not be started; printing the map as it is (see --no-pager)");
    return writeOutput(view);
  }
  if (outcome.status != 0) {
    reportError("the pager '" + command + "' ended with status " + std::to_string(outcome.status));
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace

int showMap(ColorChoice choice, bool pager) {
  SystemFileSystem fs;
  DirectoryRef directory;
  std::string map;
  int error = openGameDirectory(fs, ".", directory);
  // The shared lock of a check: the map and the names are read together,
  // never while a run is replacing them.
  if (error == 0 && directory->readable()) error = fs.lockFile(directory->fd(), false);
  if (error == EWOULDBLOCK) {
    reportError(lockRefusalText(fs, directory->fd(), currentDirectoryForMessages()));
    return kExitFailure;
  }
  std::string refusal;
  if (error == 0) {
    error = readRegularFile(fs, directory, kMapFileName, kDataFileLimit, map, &refusal);
  }
  if (!refusal.empty()) {
    reportError(refusal);
    return kExitFailure;
  }
  if (error != 0) {
    std::string hint;
    if (error == ENOENT) hint = " (run quorvex first: it draws the map when it rebuilds the universe)";
    reportError(std::string("cannot read ") + kMapFileName + " in " + currentDirectoryForMessages() + ": " +
                systemErrorText(error) + hint);
    return kExitFailure;
  }
  std::optional<std::array<int, kSectorCount + 1>> nebulae;
  std::string data;
  NebulaNameTable names{};
  if (wantColour(choice) && readRegularFile(fs, directory, kDataFileName, kDataFileLimit, data) == 0 &&
      data.size() >= kUniverseFileSize) {
    readNameRecords(data, names);
    nebulae = nebulaNumbers(names);
  }
  // In colour, the names of the nebulae in their colours below the map.
  std::string view = renderMapView(map, nebulae ? &*nebulae : nullptr);
  if (nebulae) view += renderMapKey(names, *nebulae, mapViewWidth(map));
  return printMapView(view, mapViewWidth(map), pager);
}

}  // namespace quorvex
