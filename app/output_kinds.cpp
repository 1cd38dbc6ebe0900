/*
 * Draws the extra outputs through functions that kOutputKinds points at: some work from a finished
 * run's model and figures, others from the bytes of files already in the directory. One of the
 * latter that lacks what it needs returns nothing and puts the reason in `why`. The lookups at the
 * end derive option names and their order in messages from the tables.
 */
#include "app/output_kinds.h"

#include <algorithm>

#include "analysis/universe_check.h"
#include "gamefile/game_file_names.h"
#include "output/run_report.h"
#include "output/universe_export.h"
#include "output/universe_map.h"
#include "output/universe_page.h"
#include "output/universe_svg.h"

namespace quorvex {

std::string drawSvgOfRun(const RunDrawing& from) { return renderUniverseSvg(from.model); }

std::string drawReportOfRun(const RunDrawing& from) {
  return renderRunReport(from.figures, checkUniverse(from.image, &from.map, renderUniverseMap));
}

std::string drawExportOfRun(const RunDrawing& from) {
  const RunFigures& figures = from.figures;
  const ExportFacts facts{figures.seed, figures.factorAsked, figures.factorAchieved, from.model.state.orientation,
                          true};
  return renderUniverseExport(from.model, warpTableOf(from.model), facts);
}

std::string drawPageOfRun(const RunDrawing& from) {
  return renderUniversePage(from.model, warpTableOf(from.model), from.figures.seed);
}

std::optional<std::string> drawSvgOfFiles(const FilesDrawing& from, std::string& why) {
  std::optional<std::string> svg;
  // A null map leaves `svg` empty, so a missing map and an unreadable one reach the same refusal,
  // which words them apart.
  if (from.map != nullptr) svg = drawUniverseFiles(from.image, *from.map);
  if (!svg) {
    why = std::string(kMapFileName) + (from.map != nullptr ? " cannot be read as a map" : " is missing") +
          ", and the picture needs its cells (run quorvex to draw it anew)";
  }
  return svg;
}

std::optional<std::string> drawExportOfFiles(const FilesDrawing& from, std::string& /*why*/) {
  return exportUniverseFiles(from.image, from.map);
}

std::optional<std::string> drawPageOfFiles(const FilesDrawing& from, std::string& why) {
  SectorWarpTable warps;
  ExportFacts facts;
  const auto model = universeOfFiles(from.image, from.map, warps, facts);
  // universeOfFiles fills `warps` and `facts`, so this test must follow it and come before `model`
  // is dereferenced.
  if (!facts.cellsKnown) {
    why = std::string("the page draws the cells of ") + kMapFileName +
          ", which is missing or no map of the universe (run quorvex to draw it anew)";
    return std::nullopt;
  }
  return renderUniversePage(*model, warps, std::nullopt);
}

std::string optionOf(OutputKind kind) {
  for (const OptionEntry& entry : kOptionTable) {
    // `kind` is the index here, so the rows of kOutputKinds must keep the enum's order.
    if (entry.code == kOutputKinds[kind].option) return std::string("--") + entry.name;
  }
  return {};
}

std::string fileLabelOf(OutputKind kind) { return "the " + optionOf(kind) + " file"; }

std::vector<OutputKind> kindsCheckNames() {
  std::vector<OutputKind> kinds;
  for (const OutputKind kind : everyOutputKind()) {
    if (takenUnder(kOutputKinds[kind], kCheckMode)) kinds.push_back(kind);
  }
  // The picture, export and page arrive with `listed` 2, 1 and 3 and leave as export, picture,
  // page; the report never enters, since kCheckMode does not take its option.
  std::stable_sort(kinds.begin(), kinds.end(),
                   [](OutputKind a, OutputKind b) { return kOutputKinds[a].listed < kOutputKinds[b].listed; });
  return kinds;
}

}  // namespace quorvex
