#pragma once
// The extra outputs a run may write besides the game's files (the picture,
// the report, the export, the page), each stated once: its option, its
// lines of --help, where it may be written and how it is drawn. The options'
// checks, the files a run finds and commits, and --check walk this table.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/option_table.h"

namespace quorvex {

struct UniverseModel;
struct RunFigures;

// The kinds, in the order the run draws, finds and commits them.
enum OutputKind : std::size_t { kSvgOutput, kReportOutput, kExportOutput, kPageOutput, kOutputKindCount };

// What a run draws its outputs from: the new universe, the figures of the
// run, and the new obdata.dat and UNIVERSE.MAP.
struct RunDrawing {
  const UniverseModel& model;
  const RunFigures& figures;
  const std::string& image;
  const std::string& map;
};

// What --check draws from: the files already in the directory; `map` is
// null when UNIVERSE.MAP cannot be read.
struct FilesDrawing {
  const std::string& image;
  const std::string* map;
};

struct OutputKindEntry {
  int option;        // its option's code in kOptionTable
  const char* help;  // its lines of --help
  std::string (*drawRun)(const RunDrawing&);
  // Under --check, for a kind whose option kCheckMode takes (null for the
  // others): the output of the files, or nothing with `why` saying which
  // file it lacks.
  std::optional<std::string> (*drawFiles)(const FilesDrawing&, std::string& why);
  int listed;          // where the messages that list a mode's options name it, after -C (1 first)
  bool drawsMapCells;  // --check needs UNIVERSE.MAP's cells for it, so it is drawn (and may fail) first
  bool underDryRun;    // a dry run writes it
};

std::string drawSvgOfRun(const RunDrawing& from);
std::string drawReportOfRun(const RunDrawing& from);
std::string drawExportOfRun(const RunDrawing& from);
std::string drawPageOfRun(const RunDrawing& from);
std::optional<std::string> drawSvgOfFiles(const FilesDrawing& from, std::string& why);
std::optional<std::string> drawExportOfFiles(const FilesDrawing& from, std::string& why);
std::optional<std::string> drawPageOfFiles(const FilesDrawing& from, std::string& why);

inline constexpr OutputKindEntry kOutputKinds[kOutputKindCount] = {
    {kSvg,
     "      --svg=FILE            also draw the universe as an SVG picture; with\n"
     "                            --check, the universe already in the directory\n",
     drawSvgOfRun, drawSvgOfFiles, 2, true, true},
    {kReport, "      --report=FILE         write a JSON report of the run\n", drawReportOfRun, nullptr, 0, false, true},
    {kExport,
     "      --export=FILE         also write the universe as JSON; with --check,\n"
     "                            the universe already in the directory\n",
     drawExportOfRun, drawExportOfFiles, 1, false, true},
    {kHtml,
     "      --html=FILE           also write the universe as an interactive page\n"
     "                            (routes, choke points); with --check, the\n"
     "                            universe already in the directory\n",
     drawPageOfRun, drawPageOfFiles, 3, true, true},
};

// True when the mode `mode` (an OptionMode) takes the kind's option.
constexpr bool takenUnder(const OutputKindEntry& entry, unsigned mode) {
  const std::size_t option = optionIndexOf(entry.option);
  return option < kOptionCount && (kOptionTable[option].modes & mode) != 0;
}

// The kind's option as written: "--svg".
std::string optionOf(OutputKind kind);

// "the --svg file", as messages name the kind's file.
std::string fileLabelOf(OutputKind kind);

// The kinds --check writes, in the order its messages name them.
std::vector<OutputKind> kindsCheckNames();

// Every kind in the table's order, for walking it.
constexpr std::array<OutputKind, kOutputKindCount> everyOutputKind() {
  std::array<OutputKind, kOutputKindCount> kinds{};
  for (std::size_t i = 0; i < kOutputKindCount; ++i) kinds[i] = static_cast<OutputKind>(i);
  return kinds;
}

}  // namespace quorvex
