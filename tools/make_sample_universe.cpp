// Writes a stand-in for the game generator's obdata.dat, for tests and demos:
// the four header sectors at offset 88 and every other byte a fixed pattern,
// so that a test can prove which bytes a run left alone.
//
//   make-sample-universe [-o FILE] [-s SIZE] [FERRENGI FEDERATION SOUTHWEST NORTHEAST]

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

int usage() {
  std::fprintf(stderr, "usage: make-sample-universe [-o FILE] [-s SIZE] [FERRENGI FEDERATION SOUTHWEST NORTHEAST]\n");
  return 2;
}

bool parseNumber(const char* text, long min, long max, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= min && value <= max;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = "obdata.dat";
  long size = 145122;
  long sectors[4] = {500, 600, 700, 800};
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      path = argv[++i];
    } else if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
      if (!parseNumber(argv[++i], 0, 100000000, size)) return usage();
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (!positional.empty()) {
    if (positional.size() != 4) return usage();
    for (int i = 0; i < 4; ++i) {
      if (!parseNumber(positional[static_cast<std::size_t>(i)], -32768, 32767, sectors[i])) return usage();
    }
  }

  std::string image(static_cast<std::size_t>(size), '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7 + 3) % 251);
  for (int i = 0; i < 4; ++i) {
    const std::size_t offset = 88 + 2 * static_cast<std::size_t>(i);
    const auto bits = static_cast<unsigned>(static_cast<unsigned short>(sectors[i]));
    if (offset < image.size()) image[offset] = static_cast<char>(bits & 0xff);
    if (offset + 1 < image.size()) image[offset + 1] = static_cast<char>(bits >> 8);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make-sample-universe: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}
