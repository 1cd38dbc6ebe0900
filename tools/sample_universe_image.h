#pragma once
// The bytes of a stand-in obdata.dat, for make-sample-universe, the tests and
// the benchmarks alike: the four header sectors at offset 88 and every other
// byte a fixed pattern, so that a test can prove which bytes a run left alone.

#include <cstddef>
#include <cstdint>
#include <string>

#include "gamefile/game_data_layout.h"

namespace quorvex {

// `size` bytes of the pattern with the header sectors Ferrengi, Federation,
// southwest and northeast stored at offset 88 (as far as `size` reaches).
inline std::string sampleUniverseImage(const std::int16_t (&header)[4], std::size_t size = kUniverseFileSize) {
  std::string image(size, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7 + 3) % 251);
  for (std::size_t i = 0; i < 4; ++i) storeField(image, kHeaderOffset + 2 * i, header[i]);
  return image;
}

}  // namespace quorvex
