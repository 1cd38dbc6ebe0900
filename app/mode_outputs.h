#pragma once
// What the modes that change none of the game's files share: the refusal of
// a damaged universe, and the outputs they write beside it.

#include <optional>
#include <string>
#include <vector>

#include "commit/file_commit.h"
#include "files/file_location.h"

namespace quorvex {

// The refusal of a universe whose data file has a field --check counts as
// damage: every reader gives the same verdict.
std::string damageText(const std::string& damage);

// Puts an output meant for standard output ("-", no `file`) into
// `standardOutput`, any other into `outputs`.
void placeOutput(const std::string& path, const std::optional<FileLocation>& file, std::string contents,
                 std::vector<OutputFile>& outputs, std::string& standardOutput);

}  // namespace quorvex
