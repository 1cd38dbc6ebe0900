#include "app/check_actions.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/warp_route.h"
#include "app/check_files.h"
#include "app/game_files.h"
#include "commit/commit_record.h"
#include "commit/file_commit.h"
#include "errors/exit_status.h"
#include "errors/run_failure.h"
#include "files/file_location.h"
#include "gamefile/game_data_file.h"
#include "output/check_report.h"
#include "output/universe_export.h"
#include "output/universe_page.h"
#include "platform/system_error.h"

namespace quorvex {
namespace {

// The refusal of a universe whose data file has a field --check counts as
// damage: every reader gives the same verdict.
std::string damageText(const std::string& damage) {
  return std::string(kDataFileName) + " is damaged (" + damage + "); quorvex --check lists every fault";
}

// A file the operator asked for, or standard output, as messages name it.
std::string targetText(const std::string& path) {
  return path == kStandardOutputName ? std::string("standard output") : path;
}

// Puts each output meant for standard output ("-") into `standardOutput`
// and the others into `outputs`.
void placeOutput(const std::string& path, const std::optional<FileLocation>& file, std::string contents,
                 std::vector<OutputFile>& outputs, std::string& standardOutput) {
  if (file) {
    outputs.push_back({path, *file, std::move(contents)});
  } else {
    standardOutput += contents;
  }
}

// Writes the universe already in the directory to the --export, --svg and
// --html files that `wanted` names (any may be empty, one may be "-" for
// standard output): the files are read under the shared lock a check takes,
// and the outputs are committed as a run commits its outputs, standard
// output after them. 0, or 1 after saying why not.
int writeCheckedUniverse(FileSystem& fs, const RunOptions& wanted, const ActionStreams& streams) {
  RunOptions options;
  for (const auto& [from, to] :
       {std::pair{&wanted.exportPath, &options.exportPath}, std::pair{&wanted.svgPath, &options.svgPath},
        std::pair{&wanted.htmlPath, &options.htmlPath}}) {
    if (writesFile(*from)) *to = *from;
  }
  GameFiles files(fs);
  std::string targets;
  for (const std::string* path : {&wanted.exportPath, &wanted.svgPath, &wanted.htmlPath}) {
    if (!path->empty()) targets += (targets.empty() ? "" : " or ") + targetText(*path);
  }
  try {
    openGameFiles(fs, options, files, false);
    // Files that a crash left part old and part new are no source to draw from.
    RecordState record = RecordState::kNone;
    if (const int error = inspectCommitRecord(fs, files.directory->fd(), record)) {
      failWithError(error, std::string("reading ") + kCommitRecordName);
    }
    if (record == RecordState::kUnfinished) {
      streams.error("nothing written to " + targets + ": " + unfinishedCommitText(files.shownDirectory));
      return kExitFailure;
    }
    if (files.dataImage.size() < kUniverseFileSize) {
      streams.error("nothing written to " + targets + ": obdata.dat holds no universe (run quorvex to build one)");
      return kExitFailure;
    }
    if (const auto damage = readWarpTable(files.dataImage).damage) {
      streams.error("nothing written to " + targets + ": " + damageText(*damage));
      return kExitFailure;
    }
    std::string map;
    std::string refusal;
    const bool haveMap = readRegularFile(fs, files.directory, kMapFileName, kDataFileLimit, map, &refusal) == 0;
    if (!refusal.empty()) {
      streams.error("nothing written to " + targets + ": " + refusal);
      return kExitFailure;
    }
    std::vector<OutputFile> outputs;
    std::string standardOutput;
    if (!wanted.svgPath.empty()) {
      std::optional<std::string> svg;
      if (haveMap) svg = drawUniverseFiles(files.dataImage, map);
      if (!svg) {
        streams.error("nothing written to " + targets + ": " + kMapFileName +
                      (haveMap ? " cannot be read as a map" : " is missing") +
                      ", and the picture needs its cells (run quorvex to draw it anew)");
        return kExitFailure;
      }
      placeOutput(wanted.svgPath, files.svg, std::move(*svg), outputs, standardOutput);
    }
    if (!wanted.htmlPath.empty()) {
      SectorWarpTable warps;
      ExportFacts facts;
      const auto model = universeOfFiles(files.dataImage, haveMap ? &map : nullptr, warps, facts);
      if (!facts.cellsKnown) {
        streams.error("nothing written to " + targets + ": the page draws the cells of " + kMapFileName +
                      ", which is missing or no map of the universe (run quorvex to draw it anew)");
        return kExitFailure;
      }
      placeOutput(wanted.htmlPath, files.html, renderUniversePage(*model, warps, std::nullopt), outputs,
                  standardOutput);
    }
    if (!wanted.exportPath.empty()) {
      placeOutput(wanted.exportPath, files.exported, exportUniverseFiles(files.dataImage, haveMap ? &map : nullptr),
                  outputs, standardOutput);
    }
    for (const std::string& warning : commitOutputs(fs, outputs, nullptr)) streams.error(warning);
    return streams.output(standardOutput) ? kExitSuccess : kExitFailure;
  } catch (const RunFailure& failure) {
    streams.error(failure.what());
    return exitStatusOf(failure);
  }
}

}  // namespace

int checkInPlace(FileSystem& fs, const RunOptions& wanted, const ActionStreams& streams) {
  recordStep("checking the universe files");
  UniverseCheck check;
  try {
    check = checkUniverseFiles(fs);
  } catch (const DirectoryBusy& busy) {
    streams.error(busy.what());
    return kExitFailure;
  }
  if (!streams.output(formatCheckReport(check))) return kExitFailure;
  const bool writes = !wanted.exportPath.empty() || !wanted.svgPath.empty() || !wanted.htmlPath.empty();
  if (writes) {
    if (const int status = writeCheckedUniverse(fs, wanted, streams); status != kExitSuccess) return status;
  }
  return check.sound() ? kExitSuccess : kExitFailure;
}

int printRoute(FileSystem& fs, int from, int to, const std::string& exportPath, const ActionStreams& streams) {
  recordStep("finding the route");
  GameFiles files(fs);
  RunOptions options;
  if (writesFile(exportPath)) options.exportPath = exportPath;
  try {
    openGameFiles(fs, options, files, false, !options.exportPath.empty());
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
    placeOutput(exportPath, files.exported, routeJson(from, to, route), outputs, standardOutput);
    try {
      for (const std::string& warning : commitOutputs(fs, outputs, nullptr)) streams.error(warning);
    } catch (const RunFailure& failure) {
      streams.error(failure.what());
      return exitStatusOf(failure);
    }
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
