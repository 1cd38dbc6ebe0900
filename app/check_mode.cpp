#include "app/check_mode.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/check_files.h"
#include "app/game_files.h"
#include "app/mode_outputs.h"
#include "app/output_kinds.h"
#include "commit/commit_record.h"
#include "commit/file_commit.h"
#include "errors/exit_status.h"
#include "errors/run_failure.h"
#include "files/file_location.h"
#include "gamefile/game_data_file.h"
#include "output/check_report.h"
#include "platform/system_error.h"

namespace quorvex {
namespace {

// A file the operator asked for, or standard output, as messages name it.
std::string targetText(const std::string& path) {
  return path == kStandardOutputName ? std::string("standard output") : path;
}

// Writes the universe already in the directory to the --export, --svg and
// --html files that `wanted` names (any may be empty, one may be "-" for
// standard output): the files are read under the shared lock a check takes,
// and the outputs are committed as a run commits its outputs, standard
// output after them. 0, or 1 after saying why not.
int writeCheckedUniverse(FileSystem& fs, const RunOptions& wanted, const ActionStreams& streams) {
  RunOptions options;
  for (const OutputKind kind : everyOutputKind()) {
    if (writesFile(wanted.outputPaths[kind])) options.outputPaths[kind] = wanted.outputPaths[kind];
  }
  GameFiles files(fs);
  std::string targets;
  for (const OutputKind kind : kindsCheckNames()) {
    const std::string& path = wanted.outputPaths[kind];
    if (!path.empty()) targets += (targets.empty() ? "" : " or ") + targetText(path);
  }
  try {
    openGameFiles(fs, options, files, false);
    // Files that a crash left part old and part new are no source to draw from.
    RecordState record = RecordState::kNone;
    std::string problem;
    if (const int error = inspectCommitRecordFiles(fs, files.directory, files.shownDirectory, record, problem)) {
      failWithError(error, std::string("reading ") + kCommitRecordName);
    }
    if (record == RecordState::kUnfinished) {
      streams.error("nothing written to " + targets + ": " + unfinishedCommitText(files.shownDirectory));
      return kExitFailure;
    }
    if (record == RecordState::kRefused) {
      streams.error("nothing written to " + targets + ": " + refusedRecordText(files.shownDirectory, problem));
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
    const FilesDrawing from{files.dataImage, haveMap ? &map : nullptr};
    // Those that need the map's cells first: when the map cannot give them,
    // nothing else has been drawn in vain.
    for (const bool needsCells : {true, false}) {
      for (const OutputKind kind : everyOutputKind()) {
        const OutputKindEntry& entry = kOutputKinds[kind];
        const std::string& path = wanted.outputPaths[kind];
        if (!takenUnder(entry, kCheckMode) || entry.drawsMapCells != needsCells || path.empty()) continue;
        std::string why;
        std::optional<std::string> drawn = entry.drawFiles(from, why);
        if (!drawn) {
          why.insert(0, "nothing written to " + targets + ": ");
          streams.error(why);
          return kExitFailure;
        }
        placeOutput(path, files.outputs[kind], std::move(*drawn), outputs, standardOutput);
      }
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
    return exitStatusOf(busy);
  }
  if (!streams.output(formatCheckReport(check))) return kExitFailure;
  const auto& paths = wanted.outputPaths;
  if (std::any_of(paths.begin(), paths.end(), [](const std::string& path) { return !path.empty(); })) {
    if (const int status = writeCheckedUniverse(fs, wanted, streams); status != kExitSuccess) return status;
  }
  return check.sound() ? kExitSuccess : kExitFailure;
}

}  // namespace quorvex
