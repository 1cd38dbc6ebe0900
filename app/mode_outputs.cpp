/*
 * Words the refusal of a damaged data file, and sorts rendered outputs into files for a commit or
 * text for standard output.
 */
#include "app/mode_outputs.h"

#include <utility>

#include "gamefile/game_file_names.h"

namespace quorvex {

std::string damageText(const std::string& damage) {
  return std::string(kDataFileName) + " is damaged (" + damage + "); quorvex --check lists every fault";
}

void placeOutput(const std::string& path, const std::optional<FileLocation>& file, std::string contents,
                 std::vector<OutputFile>& outputs, std::string& standardOutput) {
  if (file) {
    outputs.push_back({path, *file, std::move(contents)});
  } else {
    // Appended, so text already collected stays in front.
    standardOutput += contents;
  }
}

}  // namespace quorvex
