#include "app/command_line.h"

#include <getopt.h>

#include <string_view>
#include <vector>

namespace quorvex {
namespace {

enum LongOnly { kCoordinates = 256, kReport, kSvg, kCheck };

constexpr option kOptions[] = {
    {"complexity", required_argument, nullptr, 'c'}, {"coordinates", required_argument, nullptr, kCoordinates},
    {"seed", required_argument, nullptr, 's'},       {"report", required_argument, nullptr, kReport},
    {"directory", required_argument, nullptr, 'C'},  {"svg", required_argument, nullptr, kSvg},
    {"check", no_argument, nullptr, kCheck},         {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},          {nullptr, 0, nullptr, 0},
};
// "+": the scan stops at the first operand, which is then reported; ":": a
// missing value is told apart from an unknown option.
constexpr const char* kShortOptions = "+:c:s:C:hV";

// A decimal number of digits alone (no sign, no blanks), at most `max`.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The option as the operator wrote it, for messages: "--seed" or "-s".
std::string spelling(int code, const char* written) {
  const std::string_view text = written;
  if (text.starts_with("--")) return std::string(text.substr(0, text.find('=')));
  return std::string("-") + static_cast<char>(code);
}

// A file the run writes anyway may not be chosen for a picture or report.
bool namesProgramFile(std::string_view path) {
  while (path.starts_with("./")) path.remove_prefix(2);
  return path == kDataFileName || path == kNameFileName || path == kMapFileName;
}

// The long options of which `written` ("--co=after") is a prefix.
std::vector<std::string> longOptionsStartingWith(std::string_view written) {
  std::string_view name = written.substr(2, written.find('=') - 2);
  std::vector<std::string> matches;
  for (const option& candidate : kOptions) {
    if (candidate.name != nullptr && std::string_view(candidate.name).starts_with(name)) {
      matches.push_back(std::string("--") + candidate.name);
    }
  }
  return matches;
}

CommandLine usageError(std::string message) {
  CommandLine result;
  result.action = CommandAction::kUsageError;
  result.error = std::move(message);
  return result;
}

// Checks the combination once every option has been read.
CommandLine finish(CommandLine line, bool check) {
  const RunOptions& run = line.run;
  if (check) {
    if (run.complexity || run.coordinates || run.seed || !run.svgPath.empty() || !run.reportPath.empty()) {
      return usageError("--check changes nothing; it takes no option but -C");
    }
    line.action = CommandAction::kCheck;
  }
  for (const std::string* path : {&run.svgPath, &run.reportPath}) {
    if (namesProgramFile(*path)) return usageError("'" + *path + "' is one of the universe's own files");
  }
  if (!run.svgPath.empty() && run.svgPath == run.reportPath) {
    return usageError("--svg and --report name the same file '" + run.svgPath + "'");
  }
  return line;
}

}  // namespace

CommandLine parseCommandLine(int argc, char* argv[]) {
  CommandLine line;
  bool check = false;
  opterr = 0;
  optind = 0;  // GNU: start a fresh scan, also when called more than once
  for (;;) {
    const int previous = optind == 0 ? 1 : optind;
    const int code = getopt_long(argc, argv, kShortOptions, kOptions, nullptr);
    if (code == -1) break;
    const std::string value = optarg != nullptr ? optarg : "";
    const char* written = previous < argc ? argv[previous] : "";
    switch (code) {
      case 'c': {
        const auto factor = parseUnsigned(value, 1800);
        if (!factor || *factor < 5) {
          return usageError(spelling(code, written) + " wants a complexity factor from 5 to 1800, not '" + value + "'");
        }
        line.run.complexity = static_cast<int>(*factor);
        break;
      }
      case kCoordinates:
        if (value == "before") {
          line.run.coordinates = CoordinatePlacement::kBefore;
        } else if (value == "after") {
          line.run.coordinates = CoordinatePlacement::kAfter;
        } else if (value == "none") {
          line.run.coordinates = CoordinatePlacement::kNone;
        } else {
          return usageError("--coordinates wants before, after or none, not '" + value + "'");
        }
        break;
      case 's': {
        const auto seed = parseUnsigned(value, UINT64_MAX);
        if (!seed) {
          return usageError(spelling(code, written) + " wants a whole number from 0 to 18446744073709551615, not '" +
                            value + "'");
        }
        line.run.seed = *seed;
        break;
      }
      case kReport:
      case kSvg:
      case 'C':
        if (value.empty()) return usageError(spelling(code, written) + " wants a non-empty path");
        (code == kReport ? line.run.reportPath : code == kSvg ? line.run.svgPath : line.directory) = value;
        break;
      case kCheck:
        check = true;
        break;
      case 'h':
        line.action = CommandAction::kHelp;
        return line;
      case 'V':
        line.action = CommandAction::kVersion;
        return line;
      case ':':
        return usageError("option '" + spelling(optopt, written) + "' requires a value");
      default: {  // '?': an unknown option, or a value given to one that takes none
        const std::string_view text = written;
        if (!text.starts_with("--"))
          return usageError(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        if (optopt != 0) return usageError("option '" + spelling(0, written) + "' takes no value");
        const std::vector<std::string> matches = longOptionsStartingWith(text);
        if (matches.size() < 2) return usageError("unknown option '" + std::string(text) + "'");
        std::string message = "option '" + spelling(0, written) + "' is ambiguous; it could mean ";
        for (std::size_t i = 0; i < matches.size(); ++i) {
          message += (i == 0 ? "" : i + 1 == matches.size() ? " or " : ", ") + matches[i];
        }
        return usageError(message);
      }
    }
  }
  if (optind < argc) return usageError(std::string("unexpected argument '") + argv[optind] + "'");
  return finish(std::move(line), check);
}

std::string usageText() {
  return "Usage: quorvex [OPTION]...\n"
         "Rebuilds the sector map of the Orblane universe in obdata.dat and draws it\n"
         "in UNIVERSE.MAP. Questions not answered by an option are asked.\n"
         "\n"
         "  -c, --complexity=N        complexity factor, 5 to 1800\n"
         "      --coordinates=WHERE   nebula names carry grid coordinates: before,\n"
         "                            after or none\n"
         "  -s, --seed=N              seed the random source with N (0 to 2^64-1)\n"
         "                            instead of the clock\n"
         "  -C, --directory=DIR       work in DIR\n"
         "      --svg=FILE            also draw the universe as an SVG picture\n"
         "      --report=FILE         write a JSON report of the run\n"
         "      --check               change nothing: check obdata.dat (and\n"
         "                            UNIVERSE.MAP); exit 1 when a fault is found\n"
         "  -h, --help                show this help and exit\n"
         "  -V, --version             show the version and exit\n";
}

std::string usageErrorText(const std::string& error) {
  return "quorvex: " + error + "\nTry 'quorvex --help' for more information.\n";
}

std::string versionText() { return "quorvex " QUORVEX_VERSION "\n"; }

}  // namespace quorvex
