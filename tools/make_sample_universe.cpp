// Writes a stand-in for the game generator's obdata.dat, for tests and demos:
// the four header sectors at offset 88 and every other byte a fixed pattern,
// so that a test can prove which bytes a run left alone. An existing file is
// kept unless --force is given: in a game's directory it is the real universe.
//
//   make-sample-universe [--force] [-o FILE] [-s SIZE] [FERRENGI FEDERATION SOUTHWEST NORTHEAST]

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#endif
// Windows: the file's bytes as they are, and no exec to keep it from.
#if !defined(O_BINARY)
#define O_BINARY 0
#endif
#if !defined(O_CLOEXEC)
#define O_CLOEXEC 0
#endif

#include "gamefile/game_data_layout.h"
#include "tools/sample_universe_image.h"

namespace {

constexpr const char* kUsage =
    "Usage: make-sample-universe [--force] [-o FILE] [-s SIZE] [FERRENGI FEDERATION SOUTHWEST NORTHEAST]\n"
    "Writes a stand-in obdata.dat: the four header sectors at offset 88 (by\n"
    "default 500 600 700 800) and a fixed byte pattern everywhere else.\n"
    "\n"
    "  -o FILE     write FILE instead of obdata.dat\n"
    "  -s SIZE     the file's size in bytes (default 145122)\n"
    "  --force     replace FILE if it exists (it is kept otherwise)\n"
    "  -h, --help  show this help and exit\n";

int usageError(const std::string& problem) {
  std::fprintf(stderr, "make-sample-universe: %s\nTry 'make-sample-universe --help' for more information.\n",
               problem.c_str());
  return 2;
}

bool parseNumber(const char* text, long min, long max, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= min && value <= max;
}

// Whether `argument` is a negative number (a header sector) rather than an
// option: "-" followed by a digit.
bool isNegativeNumber(const char* argument) { return argument[0] == '-' && argument[1] >= '0' && argument[1] <= '9'; }

// The unknown option getopt_long stopped at, as the operator wrote it:
// `element` is the argument it was in; a long option is that whole argument
// ("--force=yes" included), a short one its letter.
std::string unknownOption(const char* element) {
  if (element[0] == '-' && element[1] == '-') return element;
  return std::string("-") + static_cast<char>(optopt);
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // At most 1 GiB at a time, which every system's write takes.
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 30));
    const ssize_t n = ::write(fd, bytes.data() + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Its messages end in LF alone, as on Linux.
  ::_setmode(1, O_BINARY);
  ::_setmode(2, O_BINARY);
#endif
  std::string path = "obdata.dat";
  long size = static_cast<long>(quorvex::kUniverseFileSize);
  long sectors[4] = {500, 600, 700, 800};
  bool force = false;
  std::vector<const char*> positional;
  // "-" first: arguments are taken in order, other arguments returned as 1,
  // so that a negative header sector is seen before getopt takes it for an
  // option; ":" next: a missing value is told apart from an unknown option.
  static const option kLongOptions[] = {
      {"force", no_argument, nullptr, 'f'}, {"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
  opterr = 0;
  while (optind < argc) {
    // Never in the middle of a group of options here: -o and -s take the rest
    // of theirs, and -h ends the program.
    if (isNegativeNumber(argv[optind])) {
      positional.push_back(argv[optind++]);
      continue;
    }
    const char* element = argv[optind];
    const int code = getopt_long(argc, argv, "-:ho:s:", kLongOptions, nullptr);
    if (code == -1) break;
    if (code == 'h') {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (code == 'f') {
      force = true;
    } else if (code == 'o') {
      path = optarg;
    } else if (code == 's') {
      if (!parseNumber(optarg, 0, 100000000, size)) {
        return usageError(std::string("-s wants a size from 0 to 100000000, not '") + optarg + "'");
      }
    } else if (code == 1) {
      positional.push_back(optarg);
    } else if (code == ':') {
      return usageError(std::string("option '-") + static_cast<char>(optopt) + "' requires a value");
    } else {
      return usageError("unknown option '" + unknownOption(element) + "'");
    }
  }
  // After "--", the rest are header sectors whatever they look like.
  for (; optind < argc; ++optind) positional.push_back(argv[optind]);
  if (!positional.empty()) {
    if (positional.size() != 4) return usageError("give all four header sectors or none");
    for (int i = 0; i < 4; ++i) {
      if (!parseNumber(positional[static_cast<std::size_t>(i)], -32768, 32767, sectors[i])) {
        return usageError(std::string("a header sector is a number from -32768 to 32767, not '") +
                          positional[static_cast<std::size_t>(i)] + "'");
      }
    }
  }

  const std::int16_t header[4] = {static_cast<std::int16_t>(sectors[0]), static_cast<std::int16_t>(sectors[1]),
                                  static_cast<std::int16_t>(sectors[2]), static_cast<std::int16_t>(sectors[3])};
  const std::string image = quorvex::sampleUniverseImage(header, static_cast<std::size_t>(size));
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_BINARY | (force ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0 && errno == EEXIST) {
    std::fprintf(stderr, "make-sample-universe: %s exists; it is left as it was (give --force to replace it)\n",
                 path.c_str());
    return 1;
  }
  if (fd < 0 || !writeAll(fd, image) || ::close(fd) != 0) {
    std::fprintf(stderr, "make-sample-universe: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("Wrote %s: %ld bytes, header sectors Ferrengi %ld, Federation %ld, southwest %ld, northeast %ld\n",
              path.c_str(), size, sectors[0], sectors[1], sectors[2], sectors[3]);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
