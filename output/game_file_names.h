#pragma once
// The names of the game's files in its directory.

namespace quorvex {

inline constexpr const char* kDataFileName = "obdata.dat";
inline constexpr const char* kNameFileName = "nebulae.txt";
inline constexpr const char* kMapFileName = "UNIVERSE.MAP";

}  // namespace quorvex
