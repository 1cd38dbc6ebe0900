// Writes a stand-in for the game generator's obdata.dat, for tests and demos:
// the four header sectors at offset 88 and every other byte a fixed pattern,
// so that a test can prove which bytes a run left alone. An existing file is
// kept unless --force is given: in a game's directory it is the real universe.
//
//   make-sample-universe [--force] [-o FILE] [-s SIZE] [FERRENGI FEDERATION SOUTHWEST NORTHEAST]

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "output/game_data_layout.h"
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

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = "obdata.dat";
  long size = static_cast<long>(quorvex::kUniverseFileSize);
  long sectors[4] = {500, 600, 700, 800};
  bool force = false;
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argument == "--force") {
      force = true;
    } else if (argument == "-o" || argument == "-s") {
      if (i + 1 >= argc) return usageError("option '" + argument + "' requires a value");
      const char* value = argv[++i];
      if (argument == "-o") {
        path = value;
      } else if (!parseNumber(value, 0, 100000000, size)) {
        return usageError(std::string("-s wants a size from 0 to 100000000, not '") + value + "'");
      }
    } else if (argument.size() > 1 && argument[0] == '-' && (argument[1] < '0' || argument[1] > '9')) {
      return usageError("unknown option '" + argument + "'");
    } else {
      positional.push_back(argv[i]);
    }
  }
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
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (force ? O_TRUNC : O_EXCL);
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
