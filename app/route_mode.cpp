/*
 * Answers a route query in stages: open the files, check the size, read the warps, search, export
 * if asked, print. A stage that fails reports on the error stream and returns at once, so the
 * search never runs on a short image or a damaged table.
 */
#include "app/route_mode.h"

#include <optional>
#include <string>
#include <vector>

#include "analysis/warp_route.h"
#include "app/game_files.h"
#include "app/mode_outputs.h"
#include "app/output_kinds.h"
#include "commit/file_commit.h"
#include "errors/exit_status.h"
#include "errors/run_failure.h"
#include "gamefile/game_data_file.h"

namespace quorvex {

int printRoute(FileSystem& fs, int from, int to, const std::string& exportPath, const ActionStreams& streams) {
  recordStep("finding the route");
  GameFiles files(fs);
  RunOptions options;
  // placeOutput takes an absent location to mean standard output, so only a path that names a file
  // is handed to openGameFiles.
  if (writesFile(exportPath)) options.outputPaths[kExportOutput] = exportPath;
  try {
    openGameFiles(fs, options, files, false, writesFile(exportPath));
  } catch (const RunFailure& failure) {
    streams.error(failure.what());
    return exitStatusOf(failure);
  }
  if (files.dataImage.size() < kUniverseFileSize) {
    streams.error(std::string(kDataFileName) + " holds no universe; run quorvex to make one");
    return kExitFailure;
  }
  const CheckedWarps warps = readWarpTable(files.dataImage);
  if (warps.damage) {
    streams.error(damageText(*warps.damage));
    return kExitFailure;
  }
  const auto route = shortestRoute(warps.warps, from, to);
  if (!exportPath.empty()) {
    // Written also when there is no route, so that a script reads the null.
    std::vector<OutputFile> outputs;
    std::string standardOutput;
    placeOutput(exportPath, files.outputs[kExportOutput], routeJson(from, to, route), outputs, standardOutput);
    try {
      // No commit record is passed, as in a dry run; warnings are shown but leave the exit status
      // alone.
      for (const std::string& warning : commitOutputs(fs, outputs, nullptr)) streams.error(warning);
    } catch (const RunFailure& failure) {
      streams.error(failure.what());
      return exitStatusOf(failure);
    }
    // Empty when the JSON went to a file; writeAllTo then writes nothing and returns 0.
    if (!streams.output(standardOutput)) return kExitFailure;
  }
  if (!route) {
    streams.error("no route from sector " + std::to_string(from) + " to sector " + std::to_string(to) +
                  ": no chain of warps leads there");
    return kExitFailure;
  }
  return streams.output(formatRoute(*route)) ? kExitSuccess : kExitFailure;
}

}  // namespace quorvex
