#include "app/run_sequence.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dialogue.h"
#include "app/game_files.h"
#include "app/output_kinds.h"
#include "app/universe_search.h"
#include "commit/commit_record.h"
#include "commit/file_commit.h"
#include "console/console.h"
#include "console/progress.h"
#include "errors/exit_status.h"
#include "errors/run_failure.h"
#include "errors/shown_text.h"
#include "errors/written_so_far.h"
#include "files/byte_source.h"
#include "files/file_location.h"
#include "gamefile/game_data_file.h"
#include "gamefile/game_file_names.h"
#include "nebulae/explode_nebulae.h"
#include "output/run_report.h"
#include "output/universe_map.h"
#include "platform/cleanup_registry.h"
#include "platform/clock.h"
#include "platform/memory_pages.h"
#include "platform/system_error.h"
#include "universe/continuity_run.h"
#include "universe/lay_out_universe.h"

namespace quorvex {
namespace {

constexpr std::uint64_t kNameFileThreshold = 179;

SpecialSectorHeader readHeaderOrRefuse(const std::string& image) {
  if (const auto problem = describeHeaderProblem(kDataFileName, image)) throw RunFailure(*problem);
  return readSpecialSectorHeader(image);
}

// Decides the name source: an empty file is deleted when the run commits,
// one of 179 bytes or more supplies the names; without one the built-in
// names serve. The source takes the open file over and reads it as a stream.
void prepareNameSource(FileSystem& fs, GameFiles& files, const RunState& state, NebulaNameSource& source,
                       bool& deleteNameFile) {
  FileStatus status;
  if (files.namesFd.valid()) {
    if (const int error = fs.statOpen(files.namesFd, status)) {
      failWithError(error, std::string("measuring ") + kNameFileName);
    }
  }
  deleteNameFile = files.namesFd.valid() && status.size == 0;
  source.useNameFile = files.namesFd.valid() && status.size >= kNameFileThreshold;
  source.maxLength = nameCharacters(state.coordinateMode);
  if (source.useNameFile) {
    source.place = std::string("reading ") + kNameFileName;
    source.file = std::make_unique<FileByteSource>(fs, files.namesFd, source.place, kNameFileReadLimit);
    files.namesFd = FileHandle{};
  }
}

// Says that the read limit of the name file ended a name early.
std::string nameCutShortWarning(const NebulaNameSource& names) {
  return std::string(kNameFileName) + " is read only to its first " + std::to_string(kNameFileReadLimit >> 20) +
         " MiB: the name of nebula " + std::to_string(names.cutShortNebula) + ", \"" + names.cutShortName +
         "\", may be cut short there";
}

// The tables a run lays the universe out in.
struct RunTables {
  UniverseModel model;
  ContinuityRun continuity;
};

// The outputs rendered, ready for the commit.
struct RenderedOutputs {
  std::string image;  // obdata.dat
  std::string map;
  std::array<std::string, kOutputKindCount> extras;  // by kOutputKinds
};

// Everything the run writes, renamed in this order: obdata.dat last, so
// that a run that finds the new universe finds everything else new too. A
// dry run commits only the extra outputs, never the game's files.
std::vector<OutputFile> planOutputs(GameFiles& files, const RunOptions& options, RenderedOutputs rendered,
                                    bool deleteNameFile) {
  std::vector<OutputFile> outputs;
  for (const OutputKind kind : everyOutputKind()) {
    if (files.outputs[kind]) {
      outputs.push_back({options.outputPaths[kind], *files.outputs[kind], std::move(rendered.extras[kind])});
    }
  }
  if (options.dryRun) return outputs;
  outputs.push_back({kMapFileName, files.map, std::move(rendered.map)});
  if (deleteNameFile) {
    // The name itself goes, as it always has, not the file a link points at.
    OutputFile names{kNameFileName, files.names, {}};
    names.target.directory = files.directory;
    names.target.directoryStatus = files.directoryStatus;
    names.target.shownDirectory = files.shownDirectory;
    names.target.name = kNameFileName;
    names.remove = true;
    outputs.push_back(std::move(names));
  }
  outputs.push_back({kDataFileName, files.data, std::move(rendered.image)});
  outputs.back().opened = files.dataFd;
  return outputs;
}

// Lays out the candidates of --tries and returns the search for the report;
// the run then goes on with the chosen seed. When every candidate gave up,
// the first is chosen: its run shows the continuity error as a run would.
SearchSummary chooseUniverse(ConsoleDevice& console, const RunOptions& options, const RunState& state, int factor,
                             std::uint64_t baseSeed) {
  SearchSettings settings;
  settings.baseSeed = baseSeed;
  settings.tries = options.tries;
  settings.metric = options.prefer;
  settings.jobs = options.jobs > 0 ? options.jobs : onlineProcessors();
  settings.factor = factor;
  settings.header = state.header;
  std::size_t shown = 0;
  std::function<void(const SearchProgress&)> progress;
  if (console.isInteractive()) {
    progress = [&](const SearchProgress& now) {
      // The width is asked at each update: a resized terminal is followed.
      const int columns = console.screenColumns();
      std::string bar = searchProgressLine(settings, now, columns);
      const std::size_t length = bar.size();
      // Blanks over what the last update showed past this one, short of the
      // last column.
      const std::size_t room = columns > 0 ? static_cast<std::size_t>(columns - 1) : shown;
      if (bar.size() < std::min(shown, room)) bar.append(std::min(shown, room) - bar.size(), ' ');
      shown = length;
      console.write("\r" + bar);
    };
  }
  const SearchOutcome outcome = searchUniverses(settings, progress);
  std::string line = searchSummaryLine(settings, outcome);
  if (shown > 0) {
    // The line takes the bar's place, blanking what the bar showed past it.
    console.write("\r");
    if (line.size() < shown) line.append(shown - line.size(), ' ');
  }
  printLine(console, line);
  printLine(console, "");
  return {settings.baseSeed,
          settings.tries,
          searchMetricName(settings.metric),
          outcome.chosenSeed,
          outcome.score.value_or(0),
          outcome.gaveUp,
          outcome.lowest,
          outcome.median,
          outcome.highest};
}

void printReport(ConsoleDevice& console, int achieved) {
  printLine(console, "");
  printLine(console, "");
  printLine(console, "Done with creation.  Achieved complexity factor:;");
  printLine(console, (achieved >= 0 ? " " : "") + std::to_string(achieved));
  printLine(console, "Enjoy!");
  printLine(console, "");
}

void reportFailure(ConsoleDevice& console, const RunOptions& options, const std::string& message) {
  if (!console.atLineStart()) printLine(console, "");
  // Paths and names in it are shown safely; through printLine a "$" in
  // them would still cut the line short.
  const std::string shown = shownText(message);
  printLine(console, shown);
  if (options.copyFailure) options.copyFailure(shown);
  if (console.isInteractive()) {
    printLine(console, "Hit any key to return to system;");
    console.readByte();
    printLine(console, "");
  }
}

// Opens the game's files and reads the data file's header into `state`. A
// run first recovers an unfinished commit it finds (saying so in a line)
// and opens the files again. A dry run changes none of the game's files:
// it needs only what a check needs, so it never keeps a real run waiting;
// it refuses an unfinished commit.
void openRunFiles(ConsoleDevice& console, FileSystem& fs, const RunOptions& options, GameFiles& files,
                  RunState& state) {
  openGameFiles(fs, options, files, !options.dryRun);
  if (options.dryRun) {
    RecordState record = RecordState::kNone;
    std::string problem;
    if (const int error = inspectCommitRecordFiles(fs, files.directory, files.shownDirectory, record, problem)) {
      failWithError(error, std::string("reading ") + kCommitRecordName);
    }
    if (record == RecordState::kUnfinished) throw RunFailure(unfinishedCommitText(files.shownDirectory));
    if (record == RecordState::kRefused) throw RunFailure(refusedRecordText(files.shownDirectory, problem));
  } else {
    // One listing of the directory serves the look for a record and the
    // removal of what killed runs left; after a recovery that finished or
    // undid a commit, which renamed files, the directory is listed again.
    std::vector<std::string> names;
    bool listed = files.directory->readable() && fs.listDirectory(files.directory->fd(), names) == 0;
    KnownDirectory known;
    known.names = listed ? &names : nullptr;
    known.dataFile = files.dataFd;
    known.dataStatus = &files.data.status;
    if (const auto recovered = recoverUnfinishedCommit(fs, files.directory, files.shownDirectory, known)) {
      printLine(console, *recovered);
      files.close();
      openGameFiles(fs, options, files, true);
      listed = false;
    }
    removeWhatKilledRunsLeft(fs, files, listed ? &names : nullptr);
  }
  refuseFilesThatWouldLoseTheirOwner(fs, files, options);
  state.header = readHeaderOrRefuse(files.dataImage);
}

// Every output rendered in memory, before any file is touched.
RenderedOutputs renderOutputs(Progress& progress, FileSystem& fs, const RunOptions& options, GameFiles& files,
                              const UniverseModel& model, const RunFigures& figures) {
  recordStep("preparing obdata.dat");
  if (!options.dryRun) refuseUnwritableDataFile(fs, files);
  RenderedOutputs rendered;
  // The image read at the start becomes the new one: a file written in place
  // reads its old bytes again, which only a file with several links needs.
  rendered.image = std::move(files.dataImage);
  patchUniverseImage(rendered.image, model, progress);
  recordStep("preparing UNIVERSE.MAP");
  rendered.map = renderUniverseMap(model.grid, progress);
  recordStep("preparing the picture, the report and the export");
  const RunDrawing from{model, figures, rendered.image, rendered.map};
  for (const OutputKind kind : everyOutputKind()) {
    if (files.outputs[kind] || options.outputPaths[kind] == kStandardOutputName) {
      rendered.extras[kind] = kOutputKinds[kind].drawRun(from);
    }
  }
  return rendered;
}

// The rendered output whose FILE is "-" (the command line lets one be),
// taken out of `rendered`; empty when there is none.
std::string takeStandardOutput(const RunOptions& options, RenderedOutputs& rendered) {
  for (const OutputKind kind : everyOutputKind()) {
    if (options.outputPaths[kind] == kStandardOutputName) return std::move(rendered.extras[kind]);
  }
  return {};
}

// Removes the files still registered for cleanup when the run fails, on
// every way out but its end: a step that failed while writing (out of
// memory, an internal error) had nothing unwind them. Destroyed before the
// failure is reported, so that nothing half-written waits for the key.
class FailedRunCleanup {
 public:
  FailedRunCleanup() = default;
  ~FailedRunCleanup() {
    if (!completed_) removeRegisteredPaths();
  }
  FailedRunCleanup(const FailedRunCleanup&) = delete;
  FailedRunCleanup& operator=(const FailedRunCleanup&) = delete;
  void runCompleted() { completed_ = true; }

 private:
  bool completed_ = false;
};

// Reports the failure being handled and returns the run's exit status
// (exitStatusOf: kExitUsage for a refused use). Called only from a catch block.
int reportFailedRun(ConsoleDevice& console, const RunOptions& options) {
  try {
    throw;
  } catch (const RunFailure& failure) {
    reportFailure(console, options, failure.what());
    return exitStatusOf(failure);
  } catch (const RunAbandoned& abandoned) {
    if (options.copyFailure) options.copyFailure(abandoned.what());
  } catch (const std::bad_alloc&) {
    reportFailure(console, options, standardFailureText(ENOMEM) + " (" + currentStep() + ")");
  } catch (const std::exception& failure) {
    reportFailure(console, options, std::string("Internal error: ") + failure.what() + " (" + currentStep() + ")");
  }
  return kExitFailure;
}

}  // namespace

int runQuorvex(ConsoleDevice& console, FileSystem& fs, const RunOptions& options) {
  recordWritten(WrittenSoFar::kNothing);
  try {
    FailedRunCleanup cleanup;
    recordStep("preparing the run");
    // Every table of the model is written during the run, and those of the
    // continuity phase as it begins: one region, its pages made at once.
    const auto tables = makeFilledAhead<RunTables>();
    UniverseModel* const model = &tables->model;
    RunState& state = model->state;

    printLine(console, "");
    recordStep("reading obdata.dat");
    GameFiles files(fs);
    openRunFiles(console, fs, options, files, state);

    recordStep("asking the questions");
    const DialogueAnswers answers = holdDialogue(console, options);
    const std::int16_t factor = answers.factor;
    state.complexityBudget = complexityBudgetOf(factor);
    state.coordinateMode = answers.coordinateMode;

    recordStep("building the universe");
    model->random.seed = options.seed ? *options.seed : timeOfDaySeed();
    std::optional<SearchSummary> search;
    if (options.tries > 0) {
      search = chooseUniverse(console, options, state, factor, model->random.seed);
      model->random.seed = search->chosenSeed;
    }

    ConsoleProgress progress(console);
    const int walks = layOutUniverse(*model, progress, tables->continuity);

    NebulaNameSource names;
    bool deleteNameFile = false;
    recordStep("reading nebulae.txt");
    prepareNameSource(fs, files, state, names, deleteNameFile);
    recordStep("naming nebulae");
    explodeNebulae(*model, progress, names);

    const int achieved = achievedFactorOf(state.complexityBudget);
    const RunFigures figures{model->random.seed, factor, achieved, walks, factor - achieved, search, options.dryRun};
    RenderedOutputs rendered = renderOutputs(progress, fs, options, files, *model, figures);
    // A screen that has failed does not stop the run: the files are what the
    // run is for, and main says on standard error that the text was cut short.

    recordStep("writing the new files");
    const std::string standardOutput = takeStandardOutput(options, rendered);
    std::vector<OutputFile> outputs = planOutputs(files, options, std::move(rendered), deleteNameFile);
    std::vector<std::string> warnings;
    if (names.cutShortNebula != 0) warnings.push_back(nameCutShortWarning(names));
    // Every run removes what a killed run left beside these (removeWhatKilledRunsLeft).
    static_assert(std::string_view(kRecordCarrierName) == kDataFileName, "the record rides on the data file");
    const RecordPlace record{files.directory, files.directoryStatus, {kDataFileName, kMapFileName, kNameFileName}};
    for (std::string& warning : commitOutputs(fs, outputs, options.dryRun ? nullptr : &record)) {
      warnings.push_back(std::move(warning));
    }
    cleanup.runCompleted();

    printReport(console, achieved);
    if (options.dryRun) printLine(console, "Dry run: nothing was written to obdata.dat, UNIVERSE.MAP or nebulae.txt.");
    for (const std::string& warning : warnings) printLine(console, shownText(warning));
    // Outside the commit, after the run's own text: the files hold the new
    // universe whether or not standard output takes it all.
    console.write(standardOutput);
    return kExitSuccess;
  } catch (...) {
    return reportFailedRun(console, options);
  }
}

}  // namespace quorvex
