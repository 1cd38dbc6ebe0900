#pragma once
// The names of the game's files in its directory.

namespace quorvex {

inline constexpr const char* kDataFileName = "obdata.dat";
inline constexpr const char* kNameFileName = "nebulae.txt";
inline constexpr const char* kMapFileName = "UNIVERSE.MAP";

// What a signal's message says once a run's commit has put every file in
// place.
inline constexpr const char* kEverythingWrittenText = "obdata.dat and UNIVERSE.MAP hold the new universe.";

}  // namespace quorvex
