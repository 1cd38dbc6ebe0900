#pragma once
// The text --check prints.

#include <string>

#include "analysis/universe_check.h"

namespace quorvex {

// The figures, one per line, then the faults or "The universe is sound.".
std::string formatCheckReport(const UniverseCheck& check);

}  // namespace quorvex
