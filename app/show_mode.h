#pragma once
// --show: UNIVERSE.MAP of the game's directory printed for the terminal,
// through the pager when it is larger than the terminal.

#include "app/option_table.h"

namespace quorvex {

// Prints UNIVERSE.MAP for the terminal; the nebulae come from obdata.dat's
// names when it can be read and colours are wanted (`choice`); `pager`
// false prints it as it is. 0, or 1 when the map cannot be read or printed.
int showMap(ColorChoice choice, bool pager);

}  // namespace quorvex
