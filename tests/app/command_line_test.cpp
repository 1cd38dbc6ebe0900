// The command line: parsing into options, the answers given as if typed, the
// seed that reproduces a universe, the report, -C, and the refusal of bad
// options without touching a file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/option_table.h"
#include "app/run_sequence.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

// Checks the command line at three depths: parseCommandLine on its own, runQuorvex in process with
// scripted keys, and the built binary with its two output streams kept apart. The parser tests go
// through parse(), which puts a program name in front and hands over a null-terminated argv that
// points into its own copy of the arguments. The in-process tests go through runWith(), which
// gives each run a fresh scratch directory holding the sample universe and returns the console
// text and files as bytes to compare. The binary tests add the exit status, the exact error text,
// and agreement between --help, the manual page and the option table. Fixed seeds make runs
// comparable; where the clock picks the seed, it is read back from the report.
CommandLine parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "quorvex");
  std::vector<char*> argv;
  // The pointers are taken only after the program name is in, because that insertion can
  // reallocate the vector and move the strings.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  // By C convention argv[argc] is null; the count passed below is taken from the strings, so it
  // leaves this entry out.
  argv.push_back(nullptr);
  return parseCommandLine(static_cast<int>(arguments.size()), argv.data());
}

// Each line is parsed from scratch, so a default seen here is what the parser gives when the
// option is absent, not something left by an earlier call.
TEST(CommandLineParse, AcceptsEveryOptionInBothSpellings) {
  // The seed is 2^64 - 1, the largest a 64-bit unsigned number holds; reading it through a signed
  // or narrower type would lose it.
  const CommandLine longForm = parse({"--complexity=250", "--coordinates=after", "--seed=18446744073709551615",
                                      "--directory=/tmp", "--svg=u.svg", "--report=r.json"});
  ASSERT_EQ(longForm.action, CommandAction::kRun) << longForm.error;
  EXPECT_EQ(longForm.run.complexity, 250);
  EXPECT_EQ(longForm.run.coordinates, kCoordinatesAfter);
  EXPECT_EQ(longForm.run.seed, 18446744073709551615ull);
  EXPECT_EQ(longForm.directory, "/tmp");
  EXPECT_EQ(longForm.run.outputPaths[quorvex::kSvgOutput], "u.svg");
  EXPECT_EQ(longForm.run.outputPaths[quorvex::kReportOutput], "r.json");

  // Covers a value in its own argument, one joined to its letter (-s0), a long option followed by
  // a blank instead of "=", and leading zeros. Seed 0 is a legal value.
  const CommandLine shortForm = parse({"-c", "0005", "-s0", "-C", "dir", "--coordinates", "none"});
  ASSERT_EQ(shortForm.action, CommandAction::kRun) << shortForm.error;
  EXPECT_EQ(shortForm.run.complexity, 5);
  EXPECT_EQ(shortForm.run.seed, 0u);
  EXPECT_EQ(shortForm.directory, "dir");
  EXPECT_EQ(shortForm.run.coordinates, kNoCoordinates);

  // A repeated option is not an error: the last one wins, so 9 gives way to 1800 and none to
  // before.
  const CommandLine repeated = parse({"-c", "9", "--complexity=1800", "--coordinates=none", "--coordinates=before"});
  EXPECT_EQ(repeated.run.complexity, 1800);
  EXPECT_EQ(repeated.run.coordinates, kCoordinatesBefore);

  const CommandLine none = parse({});
  EXPECT_EQ(none.action, CommandAction::kRun);
  // Complexity and coordinates are optionals, so false here means unanswered, which leaves the
  // question to the keyboard.
  EXPECT_FALSE(none.run.complexity || none.run.coordinates || none.run.seed);
  EXPECT_TRUE(none.run.outputPaths[quorvex::kSvgOutput].empty() &&
              none.run.outputPaths[quorvex::kReportOutput].empty() && none.directory.empty());

  // --check accepts only -C and the --export, --svg and --html outputs beside it; the refusal
  // table below holds the combinations it turns down.
  EXPECT_EQ(parse({"--check", "-C", "x"}).action, CommandAction::kCheck);
  EXPECT_EQ(parse({"--check", "--export=u.json"}).run.outputPaths[quorvex::kExportOutput], "u.json");
  EXPECT_EQ(parse({"--check", "--html=u.html"}).run.outputPaths[quorvex::kPageOutput], "u.html");
  EXPECT_EQ(parse({"-n", "--html=u.html"}).run.outputPaths[quorvex::kPageOutput], "u.html");
  // 1 and 1000 are the two ends of the accepted range; 0 and 1001 are refused below.
  const CommandLine route = parse({"--route=1,1000", "-C", "x"});
  ASSERT_EQ(route.action, CommandAction::kRoute) << route.error;
  EXPECT_EQ(route.routeFrom, 1);
  EXPECT_EQ(route.routeTo, 1000);
  EXPECT_EQ(parse({"--tries=3", "--prefer=choke-points"}).run.prefer, SearchMetric::kChokePoints);
  EXPECT_EQ(parse({"--check", "--svg=u.svg"}).run.outputPaths[quorvex::kSvgOutput], "u.svg");
  // "-" is standard output for each FILE; names that only look like a descriptor's are files.
  EXPECT_EQ(parse({"--check", "--svg=-"}).run.outputPaths[quorvex::kSvgOutput], "-");
  EXPECT_EQ(parse({"--report=-", "--svg=u.svg"}).run.outputPaths[quorvex::kReportOutput], "-");
  EXPECT_EQ(parse({"--route=1,2", "--export=-"}).run.outputPaths[quorvex::kExportOutput], "-");
  EXPECT_EQ(parse({"-n", "--html=-"}).run.outputPaths[quorvex::kPageOutput], "-");
  // These differ from real descriptor names by a missing leading slash, a suffix, or a directory
  // that merely starts with the same letters. Matching on a prefix instead of whole path
  // components would wrongly refuse them.
  for (const char* file : {"dev/stdout", "/dev/stdout.html", "/devices/fd/1", "/process/self/fd/1", "/proc/fdinfo"}) {
    EXPECT_EQ(parse({"--check", std::string("--html=") + file}).run.outputPaths[quorvex::kPageOutput], file);
  }
  EXPECT_FALSE(parse({"--show", "--no-pager"}).pager);
  EXPECT_TRUE(parse({"--show"}).pager);
  const CommandLine show = parse({"--show", "--color=never"});
  EXPECT_EQ(show.action, CommandAction::kShow);
  EXPECT_EQ(show.color, ColorChoice::kNever);
  EXPECT_EQ(parse({"--show"}).color, ColorChoice::kAuto);

  // One million is the highest --tries taken; 1000001 is refused below.
  const CommandLine search = parse({"-n", "--tries=1000000", "--prefer=dead-ends", "--jobs=8", "--export=u.json"});
  ASSERT_EQ(search.action, CommandAction::kRun) << search.error;
  EXPECT_TRUE(search.run.dryRun);
  EXPECT_EQ(search.run.tries, 1000000);
  EXPECT_EQ(search.run.prefer, SearchMetric::kDeadEnds);
  EXPECT_EQ(search.run.jobs, 8);
  EXPECT_EQ(search.run.outputPaths[quorvex::kExportOutput], "u.json");
  // With --tries alone, the preference falls back to mean distance. --prefer and --jobs are
  // refused without --tries, so these defaults matter only in a search.
  const CommandLine plain = parse({"--tries=3"});
  EXPECT_EQ(plain.run.prefer, SearchMetric::kMeanDistance);
  EXPECT_EQ(plain.run.jobs, 0);  // one per processor
  EXPECT_FALSE(plain.run.dryRun);
  EXPECT_EQ(parse({"-h"}).action, CommandAction::kHelp);
  EXPECT_EQ(parse({"--version"}).action, CommandAction::kVersion);
  // A --help that comes first settles the action, and the unknown option after it no longer makes
  // the line an error.
  EXPECT_EQ(parse({"--help", "--bogus"}).action, CommandAction::kHelp);
  // The abbreviation has to fit a single option: --compl fits only --complexity, while --co also
  // fits --coordinates and --color and is refused.
  EXPECT_EQ(parse({"--compl=77"}).run.complexity, 77);  // GNU abbreviation of a long option
}

// Every row must end in a usage error whose message contains the row's fragment. Many rows sit
// just outside a limit accepted elsewhere, such as 4 and 1801 around the range 5 to 1800.
TEST(CommandLineParse, RefusesBadOptionsAndValuesNamingThem) {
  // The fragment usually quotes the offending value or option, so a refusal for the wrong reason
  // fails too. The seed 18446744073709551616 is 2^64, which would wrap to 0 if overflow went
  // unnoticed. Paths such as "./UNIVERSE.MAP" and "//dev//stdout" show that another spelling of
  // the same name does not get past the refusal.
  const struct {
    std::vector<std::string> arguments;
    std::string inMessage;
  } cases[] = {
      {{"-c", "4"}, "'4'"},
      {{"--complexity=1801"}, "'1801'"},
      {{"-c", "25x"}, "'25x'"},
      {{"-c", "-5"}, "'-5'"},
      {{"-c", " 25"}, "' 25'"},
      {{"--seed=-1"}, "'-1'"},
      {{"--seed=18446744073709551616"}, "'18446744073709551616'"},
      {{"-s", "+3"}, "'+3'"},
      {{"--seed="}, "--seed"},
      {{"--coordinates=left"}, "'left'"},
      {{"--coordinates="}, "--coordinates"},
      {{"--bogus"}, "'--bogus'"},
      {{"--c=5"}, "'--c' is ambiguous; it could mean --complexity, --coordinates, --check or --color"},
      {{"--co"}, "'--co' is ambiguous; it could mean --complexity, --coordinates or --color"},
      {{"--bogus=3"}, "unknown option '--bogus=3'"},
      {{"-x"}, "'-x'"},
      {{"-c"}, "'-c'"},
      {{"--svg"}, "'--svg'"},
      {{"--svg="}, "--svg"},
      {{"--check=yes"}, "'--check'"},
      {{"extra"}, "'extra'"},
      {{"-c", "250", "extra"}, "'extra'"},
      {{"--check", "--seed=1"}, "--check"},
      {{"--check", "--report=r.json"}, "--check"},
      {{"--check", "--no-pager"}, "--check"},
      {{"--no-pager"}, "--no-pager goes with --show"},
      {{"--show", "--svg=u.svg"}, "--show"},
      {{"--svg=obdata.dat"}, "'obdata.dat'"},
      {{"--report=./UNIVERSE.MAP"}, "'./UNIVERSE.MAP'"},
      {{"--svg=nebulae.txt"}, "'nebulae.txt'"},
      {{"--svg=same", "--report=same"}, "'same'"},
      {{"--export=a", "--svg=a"}, "'a'"},
      {{"--export=obdata.dat"}, "'obdata.dat'"},
      {{"--tries=0"}, "'0'"},
      {{"--tries=1000001"}, "'1000001'"},
      {{"--tries=5", "--jobs=0"}, "'0'"},
      {{"--tries=5", "--jobs=257"}, "'257'"},
      {{"--tries=5", "--prefer=shortest"}, "'shortest'"},
      {{"--prefer=farthest"}, "--tries"},
      {{"--jobs=2"}, "--tries"},
      {{"--check", "-n"}, "--check"},
      {{"--check", "--tries=4"}, "--check"},
      {{"--check", "--show"}, "--show"},
      {{"--show", "--export=u.json"}, "--show"},
      {{"--show", "-s", "3"}, "--show"},
      {{"--color=always"}, "--show"},
      {{"--show", "--color=sometimes"}, "'sometimes'"},
      {{"--html="}, "--html"},
      {{"--html=obdata.dat"}, "'obdata.dat'"},
      {{"--html=a", "--svg=a"}, "'a'"},
      {{"--export=b", "--html=b"}, "'b'"},
      {{"--show", "--html=u.html"}, "--show"},
      {{"--route=1"}, "'1'"},
      {{"--route=0,5"}, "'0,5'"},
      {{"--route=5,1001"}, "'5,1001'"},
      {{"--route=5,"}, "'5,'"},
      {{"--route=a,b"}, "'a,b'"},
      {{"--route=1,2,3"}, "'1,2,3'"},
      {{"--route=1,2", "--check"}, "--route"},
      {{"--route=1,2", "--html=u.html"}, "--route"},
      {{"--route=1,2", "-s", "3"}, "--route"},
      // Standard output has one name, "-"; the names of descriptors are refused.
      {{"--svg=-", "--html=-"}, "--svg and --html cannot both write to standard output"},
      {{"--html=/dev/stdout"}, "--html=/dev/stdout names an open descriptor, not a file; --html=- writes"},
      {{"--svg=/dev/stderr"}, "--svg=- writes"},
      {{"--report=/dev/fd/1"}, "--report=- writes"},
      {{"--check", "--export=/dev/fd"}, "--export=- writes"},
      {{"--export=/proc/self/fd/1"}, "--export=- writes"},
      {{"--route=1,2", "--export=/proc/self/fd/1"}, "--export=- writes"},
      {{"--export=/proc/thread-self/fd/4"}, "--export=- writes"},
      {{"--html=/proc/4242/fd/1"}, "--html=- writes"},
      {{"--html=/proc/4242/task/4243/fd/1"}, "--html=- writes"},
      {{"--svg=//dev//stdout"}, "--svg=- writes"},
      {{"--svg=/./dev/./fd/2"}, "--svg=- writes"},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.arguments);
    // Indexing the first argument is fine because no row has an empty list; a new row needs at
    // least one argument.
    EXPECT_EQ(line.action, CommandAction::kUsageError) << c.arguments[0];
    EXPECT_NE(line.error.find(c.inMessage), std::string::npos) << c.arguments[0] << ": " << line.error;
    // The message must stay on one line, since the binary prints it after "quorvex: " and follows
    // it with a line of its own.
    EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
  }
}

// --- Runs in process: the answers given as options against typed keys. ---

struct RunOutcome {
  // The three strings hold whole contents so that two runs can be compared byte for byte; map
  // stays empty when the run leaves no UNIVERSE.MAP.
  int status = -1;
  std::string console;
  std::string data;
  std::string map;
};

// Runs once on a new copy of the sample universe, so nothing carries over from one call to the
// next. The files are read into the outcome before the scratch directory goes out of scope.
RunOutcome runWith(const std::string& keys, const RunOptions& options) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  MemoryConsole console(keys);
  PosixFileSystem fs;
  RunOutcome outcome;
  outcome.status = runQuorvex(console, fs, options);
  outcome.console = console.output();
  outcome.data = readFileBytes(dir.file("obdata.dat"));
  if (fileExists(dir.file("UNIVERSE.MAP"))) outcome.map = readFileBytes(dir.file("UNIVERSE.MAP"));
  // A key left over means the run asked fewer questions than the script answers. Checking it here
  // covers every caller.
  EXPECT_EQ(console.keysLeft(), 0u);
  return outcome;
}

// Each row runs twice with the same seed, once with all answers typed and once with some or all
// given as options. Console text and both files must match exactly.
TEST(AnswersAsOptions, ShowAndProduceWhatTypedAnswersDo) {
  // Where a row sets both options, keys is the full typed script; where it sets one, keys answers
  // only the other question. An empty optional marks the question left to the keyboard.
  const struct {
    const char* keys;
    std::optional<int> complexity;
    std::optional<std::int16_t> coordinates;
  } cases[] = {
      {"250\rY1\r", 250, kCoordinatesBefore},
      {"1800\rY2\r", 1800, kCoordinatesAfter},
      {"5\rN", 5, kNoCoordinates},
      {"Y2\r", 77, std::nullopt},  // the option answers one question, the keyboard the other
      {"640\r", std::nullopt, kNoCoordinates},
  };
  for (const auto& c : cases) {
    RunOptions typed;
    typed.seed = 99;
    std::string interactiveKeys = c.keys;
    // Complexity is asked first, so its answer goes in front: 77 with "Y2\r" becomes "77\rY2\r".
    if (c.complexity && !c.coordinates) interactiveKeys = std::to_string(*c.complexity) + "\r" + c.keys;
    // The coordinates answer goes last: "640\r" becomes "640\rN". The "N" is fixed, so a row that
    // sets only coordinates has to use kNoCoordinates.
    if (c.coordinates && !c.complexity) interactiveKeys = std::string(c.keys) + "N";
    const RunOutcome interactive = runWith(interactiveKeys, typed);

    RunOptions given = typed;
    given.complexity = c.complexity;
    given.coordinates = c.coordinates;
    // This compares text, not pointers. Equal scripts mean the options answer both questions and
    // nothing is typed; otherwise the row's keys answer the one that remains.
    const RunOutcome answered = runWith(c.keys == interactiveKeys ? "" : c.keys, given);

    // Stops the test if the typed run fails, because two runs that fail alike would match and
    // prove nothing.
    ASSERT_EQ(interactive.status, 0) << interactive.console;
    EXPECT_EQ(answered.status, 0) << answered.console;
    EXPECT_EQ(answered.console, interactive.console) << c.keys;
    EXPECT_EQ(answered.data, interactive.data) << c.keys;
    EXPECT_EQ(answered.map, interactive.map) << c.keys;
  }
}

TEST(AnswersAsOptions, SameSeedSameFilesOtherSeedOtherUniverse) {
  RunOptions options;
  options.complexity = 400;
  options.coordinates = kCoordinatesBefore;
  options.seed = 12345;
  const RunOutcome first = runWith("", options);
  const RunOutcome second = runWith("", options);
  ASSERT_EQ(first.status, 0) << first.console;
  EXPECT_EQ(first.data, second.data);
  EXPECT_EQ(first.map, second.map);

  // The neighbouring seed is enough of a change: both the data file and the map must come out
  // different.
  options.seed = 12346;
  const RunOutcome other = runWith("", options);
  ASSERT_EQ(other.status, 0);
  EXPECT_NE(other.data, first.data);
  EXPECT_NE(other.map, first.map);
}

// --- The real binary. ---

using Streams = SeparateStreams;

// Runs the binary in `directory` with no input, its two output streams apart.
Streams runSeparated(const std::string& directory, const std::string& arguments) {
  return runWithSeparateStreams(QUORVEX_BINARY, directory, arguments);
}

// Maps each file name to its bytes, so comparing two snapshots reveals files added, removed or
// altered.
std::map<std::string, std::string> snapshot(const ScratchDirectory& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.entries()) files[name] = readFileBytes(dir.file(name));
  return files;
}

// One directory serves all rows, since each must leave it exactly as the snapshot taken before the
// first.
TEST(BinaryOptions, BadOptionsExitTwoWithOneLineAndTouchNothing) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  const auto before = snapshot(dir);
  // Here problem is the whole message rather than a fragment: the error stream is compared in
  // full, including the "quorvex: " prefix and the closing hint.
  const struct {
    const char* arguments;
    const char* problem;
  } cases[] = {
      {"--complexity=4", "--complexity wants a complexity factor from 5 to 1800, not '4'"},
      {"--seed=abc", "--seed wants a whole number from 0 to 18446744073709551615, not 'abc'"},
      {"--coordinates=maybe", "--coordinates wants before, after or none, not 'maybe'"},
      {"--frobnicate", "unknown option '--frobnicate'"},
      {"-q", "unknown option '-q'"},
      {"stray", "unexpected argument 'stray'"},
      {"--check --complexity=250", "--check changes nothing; it takes no option but -C, --export, --svg and --html"},
      {"--svg=obdata.dat", "'obdata.dat' is one of the universe's own files"},
      {"-C", "option '-C' requires a value"},
      {"--report", "option '--report' requires a value"},
      {"--co=after", "option '--co' is ambiguous; it could mean --complexity, --coordinates or --color"},
      {"--c", "option '--c' is ambiguous; it could mean --complexity, --coordinates, --check or --color"},
  };
  for (const auto& c : cases) {
    const Streams run = runSeparated(dir.path(), c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_EQ(run.out, "") << c.arguments;
    EXPECT_EQ(run.err, std::string("quorvex: ") + c.problem + "\nTry 'quorvex --help' for more information.\n");
    EXPECT_EQ(snapshot(dir), before) << c.arguments;
  }
}

// How an option is headed in --help or the manual page: its one-letter
// form ("-c", or "" for none) and what follows "=" ("N", "FILE", or the
// words it takes, "before|after|none"; "" for a switch).
struct OptionHeading {
  std::string shortForm;
  std::string value;
};
using OptionHeadings = std::map<std::string, OptionHeading>;  // by long name

// Reads "-c, --complexity=N" or "--check" into `headings`; false for a
// heading of another form.
bool addHeading(const std::string& heading, OptionHeadings& headings) {
  // Group 2 is the letter, 3 the long name and 5 the value. "-c, --complexity=N" yields "-c",
  // "complexity" and "N"; "--check" yields an empty short form and an empty value.
  static const std::regex form("(-([A-Za-z]), )?--([a-z-]+)(=(.+))?");
  std::smatch parts;
  if (!std::regex_match(heading, parts, form)) return false;
  const OptionHeading read{parts[1].matched ? "-" + parts[2].str() : "", parts[5].str()};
  // A second heading for the same name fails the test and the first is kept. The result is still
  // true, because the form itself was readable.
  EXPECT_TRUE(headings.emplace(parts[3].str(), read).second) << "headed twice: " << heading;
  return true;
}

// The headings of --help's option lines: two blanks, the heading, then two
// blanks or more before its text.
OptionHeadings helpHeadings(const std::string& help) {
  OptionHeadings headings;
  for (const std::string& line : splitLines(help, "\n")) {
    // An option without a letter is indented six blanks, the width of "  -c, ", so that long names
    // line up. Lines that start otherwise, such as continued text, are skipped.
    if (line.rfind("  -", 0) != 0 && line.rfind("      --", 0) != 0) continue;
    const std::size_t start = line.find('-');
    // If no double blank follows, find gives npos, and npos - start is still longer than the rest,
    // so substr takes the line to its end.
    const std::string heading = line.substr(start, line.find("  ", start) - start);
    EXPECT_TRUE(addHeading(heading, headings)) << line;
  }
  return headings;
}

// The headings of the manual page's OPTIONS section: the line after each
// .TP, its font changes dropped and each roff "\-" a "-".
OptionHeadings manualHeadings(const std::string& manual) {
  OptionHeadings headings;
  const std::vector<std::string> lines = splitLines(manual, "\n");
  bool inOptions = false;
  // Stopping one line early keeps lines[i + 1] in range; a .TP on the last line has no heading to
  // read.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    // Each .SH sets the flag anew, so tagged paragraphs in other sections are not taken for
    // options.
    if (lines[i].rfind(".SH", 0) == 0) inOptions = lines[i] == ".SH OPTIONS";
    if (!inOptions || lines[i] != ".TP") continue;
    std::string heading = lines[i + 1];
    // Strips the roff in steps: "\fB\-c\fR, \fB\-\-complexity\fR=\fIN\fR" ends as "-c,
    // --complexity=N", the form addHeading reads.
    if (heading.rfind(".B ", 0) == 0) heading.erase(0, 3);
    heading = std::regex_replace(heading, std::regex(R"(\\f[BIRP])"), "");
    heading = std::regex_replace(heading, std::regex(R"(\\-)"), "-");
    EXPECT_TRUE(addHeading(heading, headings)) << lines[i + 1];
  }
  return headings;
}

// --help and the manual page head the same options as the parser's table,
// each with its one-letter form and the same value name; where an option
// takes one of a few words, the manual lists them as the table has them
// and --help names them with one word.
TEST(BinaryOptions, HelpAndTheManualHeadTheParsersOptions) {
  ScratchDirectory dir;
  const Streams help = runSeparated(dir.path(), "--help");
  ASSERT_EQ(help.status, 0);
  const OptionHeadings inHelp = helpHeadings(help.out);
  const OptionHeadings inManual = manualHeadings(readFileBytes(QUORVEX_MANUAL));
  const std::map<std::string, std::string> words = {{"coordinates", namesOf(kCoordinateWords, "|", "|")},
                                                    {"color", namesOf(kColorWords, "|", "|")}};
  // Equal counts, together with the lookup of every table entry below, mean that neither text
  // heads an option the parser lacks.
  EXPECT_EQ(inHelp.size(), kOptionCount);
  EXPECT_EQ(inManual.size(), kOptionCount);
  for (const OptionEntry& entry : kOptionTable) {
    SCOPED_TRACE(entry.name);
    const auto fromHelp = inHelp.find(entry.name);
    const auto fromManual = inManual.find(entry.name);
    ASSERT_NE(fromHelp, inHelp.end());
    ASSERT_NE(fromManual, inManual.end());
    // The braces matter: they build a string of two characters, whereas parentheses would read '-'
    // as a count and repeat the letter.
    const std::string shortForm = hasShortForm(entry) ? std::string{'-', static_cast<char>(entry.code)} : "";
    EXPECT_EQ(fromHelp->second.shortForm, shortForm);
    EXPECT_EQ(fromManual->second.shortForm, shortForm);
    // An option shows a value in --help exactly when the table says it takes one, so a switch must
    // have none.
    EXPECT_EQ(fromHelp->second.value.empty(), entry.value == OptionValue::kNone);
    if (const auto named = words.find(entry.name); named != words.end()) {
      EXPECT_EQ(fromManual->second.value, named->second);
    } else {
      EXPECT_EQ(fromManual->second.value, fromHelp->second.value);
    }
  }
}

TEST(BinaryOptions, HelpAndVersionGoToStandardOutput) {
  ScratchDirectory dir;
  const Streams help = runSeparated(dir.path(), "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: quorvex [OPTION]...\n", 0), 0u) << help.out;
  const std::string ending = "\nSee 'man quorvex' for the files, the exit status and more examples.\n";
  // Without this guard a shorter output would make the subtraction below wrap round, and substr
  // would throw instead of reporting a failure.
  ASSERT_GE(help.out.size(), ending.size());
  EXPECT_EQ(help.out.substr(help.out.size() - ending.size()), ending);
  for (const std::string& line : splitLines(help.out, "\n")) EXPECT_LE(line.size(), 79u) << line;
  EXPECT_EQ(help.err, "");
  // --help and the manual page as installed document every option of the
  // parser's table (roff writes each "-" as "\-").
  const std::string manual = readFileBytes(QUORVEX_MANUAL);
  for (const OptionEntry& entry : kOptionTable) {
    EXPECT_NE(help.out.find(std::string("--") + entry.name), std::string::npos) << entry.name;
    // Builds the name as the manual's source spells it in bold; no-pager becomes
    // "\fB\-\-no\-pager".
    std::string roff = "\\fB\\-\\-";
    for (const char* c = entry.name; *c != '\0'; ++c) roff += *c == '-' ? std::string("\\-") : std::string(1, *c);
    EXPECT_NE(manual.find(roff), std::string::npos) << entry.name;
  }
  // The manual's title line carries the release's date and version, which
  // its footer shows.
  EXPECT_TRUE(std::regex_search(
      manual, std::regex("^\\.TH QUORVEX 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\" \"quorvex " QUORVEX_VERSION "\" ")))
      << manual.substr(0, manual.find('\n'));
  const Streams version = runSeparated(dir.path(), "-V");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quorvex " QUORVEX_VERSION "\n");
  // Neither --help nor --version may leave a file in the directory it ran in.
  EXPECT_TRUE(dir.entries().empty());
}

// Two directories tell the cases apart: the work must appear in the one named by -C, while the one
// the binary was started in stays empty.
TEST(BinaryOptions, DirectoryOptionRunsThereOrNamesTheDirectoryItCannotEnter) {
  ScratchDirectory elsewhere;
  ScratchDirectory game;
  writeFileBytes(game.file("obdata.dat"), sampleUniverse());
  const Streams run = runSeparated(elsewhere.path(), "-C '" + game.path() + "' -c 300 --coordinates=none -s 5");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(fileExists(game.file("UNIVERSE.MAP")));
  EXPECT_NE(readFileBytes(game.file("obdata.dat")), sampleUniverse());
  EXPECT_TRUE(elsewhere.entries().empty());

  // A directory that cannot be entered ends with status 2, like a bad option, and the message
  // carries both the path and the system's reason.
  const std::string missing = elsewhere.path() + "/no-such-dir";
  const Streams refused = runSeparated(elsewhere.path(), "--directory='" + missing + "' -c 300");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("'" + missing + "'"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("No such file or directory"), std::string::npos) << refused.err;
  EXPECT_TRUE(elsewhere.entries().empty());
}

// The text after `key` up to the next quote, comma or line end.
std::string jsonValue(const std::string& json, const std::string& key) {
  // Finds the first place the key occurs, at whatever depth. An absent key gives an empty string,
  // which callers can test for.
  const std::size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return {};
  // The 4 covers the two quotes, the colon and the blank: for "asked" the value starts 5 + 4 = 9
  // characters on.
  std::size_t start = at + key.size() + 4;
  // Skipping an opening quote lets quoted and bare values read alike.
  if (json[start] == '"') ++start;
  return json.substr(start, json.find_first_of("\",}\n", start) - start);
}

TEST(BinaryOptions, ReportedClockSeedReproducesTheUniverse) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  // A clock seed may give one of the few mazes that continuity assurance
  // gives up on (a run that changes nothing); the next run's seed will do.
  Streams first;
  // The loop stops at the first run without that message, and first keeps its streams for the
  // comparisons below.
  for (int attempt = 0; attempt < 10; ++attempt) {
    first = runSeparated(dir.path(), "-c 1500 --coordinates=after --report=run.json");
    if (first.out.find("Error encountered in map.") == std::string::npos) break;
  }
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const std::string report = readFileBytes(dir.file("run.json"));
  // The seed stays text and goes back to --seed unchanged, so no conversion can alter a large
  // value.
  const std::string seed = jsonValue(report, "seed");
  ASSERT_FALSE(seed.empty()) << report;
  // Both results are read now, because the input is restored and the map deleted before the second
  // run.
  const std::string data = readFileBytes(dir.file("obdata.dat"));
  const std::string map = readFileBytes(dir.file("UNIVERSE.MAP"));

  // The figures agree with what the console showed.
  const std::size_t achievedAt = first.out.find("Achieved complexity factor: ");
  ASSERT_NE(achievedAt, std::string::npos);
  // "Achieved complexity factor: " is 28 characters long, and atoi stops at the first character
  // after the digits.
  const int achieved = std::atoi(first.out.c_str() + achievedAt + 28);
  EXPECT_EQ(jsonValue(report, "asked"), "1500");
  EXPECT_EQ(jsonValue(report, "achieved"), std::to_string(achieved));
  // The shortfall must equal the warps reopened: an achieved 1490 would call for 10.
  EXPECT_EQ(jsonValue(report, "warpsReopened"), std::to_string(1500 - achieved));
  int passLines = 0;
  for (std::size_t at = first.out.find("Pass "); at != std::string::npos; at = first.out.find("Pass ", at + 1)) {
    ++passLines;
  }
  // The report counts one walk more than the console has "Pass " lines, so a run showing none
  // still reports 1.
  EXPECT_EQ(jsonValue(report, "continuityWalks"), std::to_string(passLines + 1));
  EXPECT_EQ(jsonValue(report, "sound"), "true");
  EXPECT_EQ(jsonValue(report, "twoWayWarps"), std::to_string(2871 - achieved));

  // The first run rewrote obdata.dat, so the seed needs the original input again. Removing the map
  // ensures that the comparison below cannot pass on the old one.
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  std::remove(dir.file("UNIVERSE.MAP").c_str());
  const Streams again = runSeparated(dir.path(), "-c 1500 --coordinates=after --seed=" + seed);
  ASSERT_EQ(again.status, 0) << again.err;
  // The second run has no --report, so equal output also shows that the report adds nothing to the
  // console.
  EXPECT_EQ(again.out, first.out);
  EXPECT_EQ(readFileBytes(dir.file("obdata.dat")), data);
  EXPECT_EQ(readFileBytes(dir.file("UNIVERSE.MAP")), map);
}

TEST(BinaryOptions, NoExtraFilesAfterARunThatFails) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  // 200 bytes but a single name: nebula growth runs out of names.
  writeFileBytes(dir.file("nebulae.txt"), std::string(200, 'x') + "\r\n");
  const Streams run = runSeparated(dir.path(), "-c 250 --coordinates=none -s 1 --svg=u.svg --report=r.json");
  // Status 1 marks a run that started and failed, as opposed to 2 for a refused command line.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Input past end of file"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "quorvex: Input past end of file (reading nebulae.txt)\n");
  // The extra outputs asked for must be absent too, so a failed run cannot leave a picture or
  // report that looks like a result.
  EXPECT_FALSE(fileExists(dir.file("u.svg")));
  EXPECT_FALSE(fileExists(dir.file("r.json")));
  EXPECT_FALSE(fileExists(dir.file("UNIVERSE.MAP")));
}

// A failure is shown on standard output and, unless both streams are the
// same file, copied to standard error, so that a log of standard output or
// cron's mail of standard error both have it.
TEST(BinaryOptions, FailureIsCopiedToStandardErrorUnlessItIsStandardOutput) {
  ScratchDirectory dir;
  // The path is made canonical because the message shows the resolved directory, which differs
  // from dir.path() if a symbolic link is on the way.
  const std::string message = "obdata.dat not found in " + std::filesystem::canonical(dir.path()).string() +
                              ": run Quorvex in the game's directory, after the universe generator has written "
                              "obdata.dat";
  const Streams separate = runSeparated(dir.path(), "-c 250 --coordinates=none");
  EXPECT_EQ(separate.status, 1);
  // The same message is framed differently on each stream: carriage returns and a leading blank
  // line on the console, a "quorvex: " prefix and a plain newline on standard error.
  EXPECT_EQ(separate.out, "\r\n" + message + "\r\n");
  EXPECT_EQ(separate.err, "quorvex: " + message + "\n");

  // The same file opened twice is still one file: the message once.
  const std::string log = dir.path() + ".log";
  const std::string command =
      "cd '" + dir.path() + "' && '" + QUORVEX_BINARY + "' -c 250 </dev/null >'" + log + "' 2>>'" + log + "'";
  // std::system returns a wait status, so the exit code is read only once WIFEXITED confirms a
  // normal exit.
  const int raw = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1);
  EXPECT_EQ(readFileBytes(log), "\r\n" + message + "\r\n");
  std::remove(log.c_str());

  // With -C the message names the directory worked in.
  ASSERT_EQ(::mkdir(dir.file("game3").c_str(), 0755), 0);
  // The relative name resolves against the directory the binary starts in, yet the message must
  // give the full path.
  const Streams elsewhere = runSeparated(dir.path(), "-C game3 -c 250 --coordinates=none");
  EXPECT_EQ(elsewhere.status, 1);
  EXPECT_EQ(elsewhere.err, "quorvex: obdata.dat not found in " +
                               std::filesystem::canonical(dir.file("game3")).string() +
                               ": run Quorvex in the game's directory, after the universe generator has written "
                               "obdata.dat\n");

  // A complete run writes nothing on standard error.
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  const Streams complete = runSeparated(dir.path(), "-c 250 --coordinates=none --seed=4242");
  EXPECT_EQ(complete.status, 0) << complete.out;
  EXPECT_EQ(complete.err, "");
}

}  // namespace
}  // namespace quorvex::testing
