#include "app/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "app/option_table.h"
#include "app/output_kinds.h"
#include "app/universe_search.h"
#include "errors/shown_text.h"

namespace quorvex {
namespace {

// Walked by longOptionsStartingWith as well as by getopt_long, so the abbreviations listed in a
// message come from the same table that getopt matches against.
constexpr auto kOptions = longOptionTable();
constexpr auto kShortOptions = shortOptionString();

// A decimal number of digits alone (no sign, no blanks), at most `max`.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t max) {
  // Without this test an empty text would skip the loop and count as 0, so "--route=,5" would get
  // past the digit check.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value never wraps, even with max at UINT64_MAX. With max 1000
    // and "1001", value is 100 at the last digit and (1000 - 1) / 10 is 99, so it is refused; for
    // "1000" the limit is 100 and it passes. The subtraction is unsigned, so max must be at least
    // 9.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The option as the operator wrote it, for messages: "--seed" or "-s".
std::string spelling(int code, const char* written) {
  const std::string_view text = written;
  // An abbreviation stays as typed: "--tr=5" gives "--tr". Without an '=' find returns npos and
  // substr keeps the whole word.
  if (text.starts_with("--")) return std::string(text.substr(0, text.find('=')));
  // The letter comes from the code and not from the word, because one word can hold several short
  // options: in "-nc" the word alone would not tell which one is meant.
  return std::string("-") + static_cast<char>(code);
}

// A file the run writes anyway may not be chosen for a picture or report.
bool namesProgramFile(std::string_view path) {
  while (path.starts_with("./")) path.remove_prefix(2);
  // Compares text only, after dropping leading "./" steps, so "././obdata.dat" matches but an
  // absolute path or a link does not. refuseAliases in app/game_files.cpp compares the located
  // files themselves.
  return path == kDataFileName || path == kNameFileName || path == kMapFileName;
}

// True for a name of one of the process's open descriptors ("/dev/stdout",
// "/dev/fd/3", "/proc/self/fd/1"): what it reaches is known only while the
// program runs (a pipe, or a file opened for appending), so it is never
// written as a file; "-" is standard output.
bool namesDescriptor(std::string_view path) {
  std::string plain;  // repeated slashes and "./" taken out
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/' && !plain.empty() && plain.back() == '/') continue;
    if (path.substr(i, 2) == "./" && (plain.empty() || plain.back() == '/')) {
      ++i;
      continue;
    }
    plain += path[i];
  }
  const std::string_view p = plain;
  if (p == "/dev/stdin" || p == "/dev/stdout" || p == "/dev/stderr" || p == "/dev/fd" || p.starts_with("/dev/fd/")) {
    return true;
  }
  if (!p.starts_with("/proc/")) return false;
  // /proc/self/fd/N, /proc/thread-self/fd/N, /proc/PID/fd/N, /proc/PID/task/TID/fd/N
  return p.find("/fd/") != std::string_view::npos || p.ends_with("/fd");
}

// The long options of which `written` ("--co=after") is a prefix.
std::vector<std::string> longOptionsStartingWith(std::string_view written) {
  // The caller has made sure that the word starts with "--". For "--co=after" the '=' is at 4, so
  // two characters are kept, "co"; without an '=' the count stays huge and substr cuts it to the
  // end of the word.
  std::string_view name = written.substr(2, written.find('=') - 2);
  std::vector<std::string> matches;
  for (const option& candidate : kOptions) {
    // The long option table ends in an entry with a null name, which must not become a
    // string_view.
    if (candidate.name != nullptr && std::string_view(candidate.name).starts_with(name)) {
      matches.push_back(std::string("--") + candidate.name);
    }
  }
  return matches;
}

// Builds a fresh CommandLine, so nothing stored by earlier options reaches the caller along with
// the error.
CommandLine usageError(std::string message) {
  CommandLine result;
  result.action = CommandAction::kUsageError;
  result.error = std::move(message);
  return result;
}

// The refusal of `option`=`path` that names a descriptor.
CommandLine descriptorRefused(const std::string& option, const std::string& path) {
  return usageError(option + "=" + path + " names an open descriptor, not a file; " + option +
                    "=- writes to standard output");
}

// Which options of kOptionTable the command line gives, by row.
using Given = std::array<bool, kOptionCount>;

bool isGiven(const Given& given, int code) {
  const std::size_t index = optionIndexOf(code);
  return index < kOptionCount && given[index];
}

// The option as messages list it: "-C", "--export".
std::string listedName(const OptionEntry& entry) {
  if (hasShortForm(entry)) return std::string("-") + static_cast<char>(entry.code);
  return std::string("--") + entry.name;
}

// Where a list of options names `entry`: -C and the other options first, in
// the table's order, then the extra outputs in their own.
int listedRank(const OptionEntry& entry) {
  for (const OutputKindEntry& kind : kOutputKinds) {
    if (kind.option == entry.code) return kind.listed;
  }
  return 0;
}

// The modes chosen by an option of their own, in the order one wins over
// another when several are given, with the head of their refusal of
// another mode's option.
struct ModeEntry {
  unsigned mode;  // an OptionMode
  int option;
  CommandAction action;
  const char* refusal;
};
constexpr ModeEntry kModes[] = {
    {kRouteMode, kRoute, CommandAction::kRoute, " changes nothing; it takes no option but "},
    {kCheckMode, kCheck, CommandAction::kCheck, " changes nothing; it takes no option but "},
    {kShowMode, kShow, CommandAction::kShow, " takes no option but "},
};

// "-C, --export, --svg and --html": the options the mode takes besides its own.
std::string optionsOfMode(const ModeEntry& mode) {
  std::vector<const OptionEntry*> taken;
  for (const OptionEntry& entry : kOptionTable) {
    if ((entry.modes & mode.mode) != 0 && entry.code != mode.option) taken.push_back(&entry);
  }
  std::stable_sort(taken.begin(), taken.end(),
                   [](const OptionEntry* a, const OptionEntry* b) { return listedRank(*a) < listedRank(*b); });
  std::string text;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == taken.size() ? " and " : ", ") + listedName(*taken[i]);
  }
  return text;
}

// Checks the combination once every option has been read: the mode its
// options choose, and each option given taken by that mode.
CommandLine finish(CommandLine line, const Given& given) {
  const RunOptions& run = line.run;
  if (isGiven(given, kCheck) && isGiven(given, kShow)) return usageError("--check and --show cannot go together");
  const ModeEntry* mode = nullptr;
  for (const ModeEntry& candidate : kModes) {
    if (mode == nullptr && isGiven(given, candidate.option)) mode = &candidate;
  }
  const unsigned chosen = mode != nullptr ? mode->mode : kRunMode;
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    const OptionEntry& entry = kOptionTable[i];
    if (!given[i] || (entry.modes & chosen) != 0) continue;
    if (mode != nullptr) {
      return usageError("--" + std::string(kOptionTable[optionIndexOf(mode->option)].name) + mode->refusal +
                        optionsOfMode(*mode));
    }
    // A run: the option belongs to a mode of its own.
    for (const ModeEntry& owner : kModes) {
      if ((entry.modes & owner.mode) != 0) {
        return usageError("--" + std::string(entry.name) + " goes with --" +
                          kOptionTable[optionIndexOf(owner.option)].name);
      }
    }
  }
  if (mode != nullptr && mode->mode == kRouteMode) {
    for (const OutputKind kind : everyOutputKind()) {
      if (namesDescriptor(run.outputPaths[kind])) return descriptorRefused(optionOf(kind), run.outputPaths[kind]);
    }
    line.action = CommandAction::kRoute;
    return line;
  }
  if (mode != nullptr) line.action = mode->action;
  if ((isGiven(given, kPrefer) || isGiven(given, kJobs)) && run.tries == 0) {
    return usageError("--prefer and --jobs go with --tries");
  }
  for (const OutputKind kind : everyOutputKind()) {
    const std::string& path = run.outputPaths[kind];
    if (namesProgramFile(path)) return usageError("'" + path + "' is one of the universe's own files");
    if (namesDescriptor(path)) return descriptorRefused(optionOf(kind), path);
    for (const OutputKind before : everyOutputKind()) {
      if (before == kind) break;
      const std::string& other = run.outputPaths[before];
      if (path == kStandardOutputName && other == kStandardOutputName) {
        return usageError(optionOf(before) + " and " + optionOf(kind) + " cannot both write to standard output");
      }
      if (!path.empty() && path == other) {
        return usageError(optionOf(before) + " and " + optionOf(kind) + " name the same file '" + path + "'");
      }
    }
  }
  return line;
}

// An option getopt did not take: unknown, a value given to one that takes
// none, or an abbreviation of more than one long option.
CommandLine refusedOption(const char* written) {
  const std::string_view text = written;
  // For a short option getopt leaves the refused letter in optopt, which is needed because the
  // word may hold other, valid letters.
  if (!text.starts_with("--")) return usageError(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
  // getopt_long sets optopt to the option's code when a long option was recognised but given a
  // value it does not take, and to 0 when the name was unknown or ambiguous.
  if (optopt != 0) return usageError("option '" + spelling(0, written) + "' takes no value");
  const std::vector<std::string> matches = longOptionsStartingWith(text);
  if (matches.size() < 2) return usageError("unknown option '" + std::string(text) + "'");
  std::string message = "option '" + spelling(0, written) + "' is ambiguous; it could mean ";
  for (std::size_t i = 0; i < matches.size(); ++i) {
    // Three matches A, B and C read "A, B or C", and two read "A or B".
    message += (i == 0 ? "" : i + 1 == matches.size() ? " or " : ", ") + matches[i];
  }
  return usageError(message);
}

// "FROM,TO" of --route: two sector numbers; false when it is not.
bool takeRoute(std::string_view value, CommandLine& line) {
  const std::size_t comma = value.find(',');
  if (comma == std::string_view::npos) return false;
  const auto from = parseUnsigned(value.substr(0, comma), kSectorCount);
  // A second comma stays in this part and is refused as a non-digit, so "1,2,3" is not a route.
  const auto to = parseUnsigned(value.substr(comma + 1), kSectorCount);
  // parseUnsigned enforces only the upper bound, so 0 is refused here. Nothing is stored until
  // both numbers are good; the same sector twice is accepted.
  if (!from || !to || *from < 1 || *to < 1) return false;
  line.routeFrom = static_cast<int>(*from);
  line.routeTo = static_cast<int>(*to);
  return true;
}

// The options with a number: -c, -s, --tries and --jobs.
std::optional<CommandLine> takeNumber(int code, const std::string& value, const char* written, RunOptions& run) {
  if (code == 'c') {
    const auto factor = parseUnsigned(value, kMaxComplexityFactor);
    if (!factor || *factor < kMinComplexityFactor) {
      return usageError(spelling(code, written) + " wants a complexity factor from " +
                        std::to_string(kMinComplexityFactor) + " to " + std::to_string(kMaxComplexityFactor) +
                        ", not '" + value + "'");
    }
    run.complexity = static_cast<int>(*factor);
  } else if (code == 's') {
    const auto seed = parseUnsigned(value, UINT64_MAX);
    if (!seed) {
      return usageError(spelling(code, written) + " wants a whole number from 0 to 18446744073709551615, not '" +
                        value + "'");
    }
    run.seed = *seed;
  } else {
    // Reached for --tries and --jobs alone, which differ only in their limit and in the field they
    // fill.
    const std::uint64_t max = code == kTries ? kMaxTries : kMaxJobs;
    const auto number = parseUnsigned(value, max);
    if (!number || *number < 1) {
      return usageError(spelling(code, written) + " wants a whole number from 1 to " + std::to_string(max) + ", not '" +
                        value + "'");
    }
    (code == kTries ? run.tries : run.jobs) = static_cast<int>(*number);
  }
  // An empty result means success here, as in takeOption: the number is stored and the parse goes
  // on.
  return std::nullopt;
}

// Takes one option into `line`; returns the result when the option ends
// the parse (a usage error, --help, --version).
std::optional<CommandLine> takeOption(int code, const std::string& value, const char* written, CommandLine& line) {
  for (const OutputKind kind : everyOutputKind()) {
    if (code != kOutputKinds[kind].option) continue;
    if (value.empty()) return usageError(spelling(code, written) + " wants a non-empty path");
    line.run.outputPaths[kind] = value;
    return std::nullopt;
  }
  switch (code) {
    case 'c':
    case 's':
    case kTries:
    case kJobs:
      return takeNumber(code, value, written, line.run);
    case kCoordinates:
      line.run.coordinates = valueNamed(kCoordinateWords, value);
      if (!line.run.coordinates) {
        return usageError("--coordinates wants " + namesOf(kCoordinateWords) + ", not '" + value + "'");
      }
      return std::nullopt;
    case 'C':
      if (value.empty()) return usageError(spelling(code, written) + " wants a non-empty path");
      line.directory = value;
      return std::nullopt;
    case kRoute:
      if (!takeRoute(value, line)) {
        return usageError("--route wants two sector numbers from 1 to 1000, FROM,TO, not '" + value + "'");
      }
      return std::nullopt;
    case kPrefer: {
      const auto metric = parseSearchMetric(value);
      if (!metric) return usageError("--prefer wants " + namesOf(kSearchMetricNames) + ", not '" + value + "'");
      line.run.prefer = *metric;
      return std::nullopt;
    }
    case kColor: {
      const auto choice = valueNamed(kColorWords, value);
      if (!choice) return usageError("--color wants " + namesOf(kColorWords) + ", not '" + value + "'");
      line.color = *choice;
      return std::nullopt;
    }
    case kCheck:
    case kShow:
      return std::nullopt;
    case kNoPager:
      line.pager = false;
      return std::nullopt;
    case 'n':
      line.run.dryRun = true;
      return std::nullopt;
    case 'h':
    case 'V':
      line.action = code == 'h' ? CommandAction::kHelp : CommandAction::kVersion;
      return line;
    case ':':
      return usageError("option '" + spelling(optopt, written) + "' requires a value");
    default:  // '?'
      return refusedOption(written);
  }
}

}  // namespace

CommandLine parseCommandLine(int argc, char* argv[]) {
  CommandLine line;
  Given given{};
  opterr = 0;
  optind = 0;  // GNU: start a fresh scan, also when called more than once
  for (;;) {
    const int previous = optind == 0 ? 1 : optind;
    const int code = getopt_long(argc, argv, kShortOptions.data(), kOptions.data(), nullptr);
    if (code == -1) break;
    const std::string value = optarg != nullptr ? optarg : "";
    const char* written = previous < argc ? argv[previous] : "";
    if (const std::size_t index = optionIndexOf(code); index < kOptionCount) given[index] = true;
    if (std::optional<CommandLine> end = takeOption(code, value, written, line)) return std::move(*end);
  }
  if (optind < argc) return usageError(std::string("unexpected argument '") + argv[optind] + "'");
  return finish(std::move(line), given);
}

namespace {

// The --help lines of the extra outputs, in the table's order.
std::string outputLines() {
  std::string lines;
  for (const OutputKindEntry& entry : kOutputKinds) lines += entry.help;
  return lines;
}

// "--svg, --report, --export and --html": what a dry run writes.
std::string dryRunOutputs() {
  std::vector<std::string> options;
  for (const OutputKind kind : everyOutputKind()) {
    if (kOutputKinds[kind].underDryRun) options.push_back(optionOf(kind));
  }
  std::string text;
  for (std::size_t i = 0; i < options.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == options.size() ? " and " : ", ") + options[i];
  }
  return text;
}

// `text` in lines of --help's description column: each line indented to it
// (but the first, which follows the option) and ending in a line end.
std::string wrapped(const std::string& text) {
  constexpr std::size_t kIndent = 28;
  constexpr std::size_t kWidth = 73;
  std::string lines;
  std::size_t column = kIndent;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::size_t length = end - at;
    if (column > kIndent && column + 1 + length > kWidth) {
      lines += "\n" + std::string(kIndent, ' ');
      column = kIndent;
    } else if (column > kIndent) {
      lines += ' ';
      ++column;
    }
    lines.append(text, at, length);
    column += length;
    at = end + 1;
  }
  return lines + "\n";
}

}  // namespace

std::string usageText() {
  return "Usage: quorvex [OPTION]...\n"
         "Rebuilds the sector map of the Orblane universe in obdata.dat and draws it\n"
         "in UNIVERSE.MAP. Questions not answered by an option are asked.\n"
         "\n"
         "  -c, --complexity=N        complexity factor, " +
         std::to_string(kMinComplexityFactor) + " to " + std::to_string(kMaxComplexityFactor) +
         "\n"
         "      --coordinates=WHERE   nebula names carry grid coordinates: before,\n"
         "                            after or none\n"
         "  -s, --seed=N              seed the random source with N (0 to 2^64-1)\n"
         "                            instead of the clock\n"
         "  -C, --directory=DIR       work in DIR\n" +
         outputLines() +
         "                            A FILE of - is standard output: written there\n"
         "                            after everything else, outside the commit that\n"
         "                            replaces the files (/dev/stdout, /dev/fd/N and\n"
         "                            /proc/self/fd/N are refused: give -)\n"
         "  -n, --dry-run             " +
         wrapped("do the whole run but leave obdata.dat, UNIVERSE.MAP and nebulae.txt as they are; only " +
                 dryRunOutputs() + " are written") +
         "      --tries=N             lay out N candidate universes (1 to 1000000)\n"
         "                            from seeds derived from the seed and go on\n"
         "                            with the best one by --prefer\n"
         "      --prefer=METRIC       what the best candidate has (default\n"
         "                            mean-distance):\n"
         "                              mean-distance  mean distance from sector 1,\n"
         "                                             larger is better\n"
         "                              farthest       distance to the farthest\n"
         "                                             sector, larger is better\n"
         "                              dead-ends      sectors with one warp, fewer\n"
         "                                             is better\n"
         "                              achieved       achieved complexity factor,\n"
         "                                             closest to the asked one\n"
         "                              choke-points   sectors and warps whose loss\n"
         "                                             cuts sectors off from sector\n"
         "                                             1, fewer (then a smaller\n"
         "                                             largest cut) is better\n"
         "      --jobs=N              lay out candidates on N threads (default: one\n"
         "                            per online processor); the choice is the same\n"
         "      --check               change nothing: check obdata.dat (and\n"
         "                            UNIVERSE.MAP); exit 1 when a fault is found\n"
         "      --route=FROM,TO       change nothing: print the shortest route from\n"
         "                            sector FROM to sector TO along the warps of\n"
         "                            obdata.dat (with --export, also as JSON);\n"
         "                            exit 1 when there is none\n"
         "      --show                print UNIVERSE.MAP in UTF-8, nebulae coloured\n"
         "      --color=WHEN          colours for --show: auto (on a terminal, not\n"
         "                            under NO_COLOR), always or never\n"
         "      --no-pager            --show prints the map as it is, also when it\n"
         "                            is larger than the terminal (else it goes\n"
         "                            through $PAGER, or less -RS)\n"
         "  -h, --help                show this help and exit\n"
         "  -V, --version             show the version and exit\n"
         "\n"
         "Examples:\n"
         "  quorvex -c 250 --coordinates=before   a new universe, nothing asked\n"
         "  quorvex --check                       is the universe here sound?\n"
         "  quorvex --show                        look at the map\n"
         "\n"
         "See 'man quorvex' for the files, the exit status and more examples.\n";
}

// The message can quote the operator's own words, so it goes through shownText before it is put
// into the output.
std::string usageErrorText(const std::string& error) {
  return "quorvex: " + shownText(error) + "\nTry 'quorvex --help' for more information.\n";
}

// QUORVEX_VERSION must be a string literal, since it is joined to its neighbours at compile time.
std::string versionText() { return "quorvex " QUORVEX_VERSION "\n"; }

}  // namespace quorvex
