#include "app/dialogue.h"

#include <optional>
#include <string>

#include "console/console.h"
#include "errors/run_failure.h"
#include "universe/universe_grid.h"

namespace quorvex {
namespace {

// Shows an answer an option gave to a number prompt as readNumber shows an
// accepted entry: its digits, then the line end.
// REQUIRES: `number` is in the prompt's range (readNumber would accept it).
void showGivenNumber(ConsoleDevice& console, int number) { printLine(console, std::to_string(number)); }

// Asks the second coordinate question at the keyboard, or shows it with the
// answer for `given`; returns kCoordinatesBefore or kCoordinatesAfter.
std::int16_t askPlacement(ConsoleDevice& console, std::optional<std::int16_t> given) {
  printLine(console, "");
  printLine(console, "Enter 1 for before nebula names, 2 for after: ;");
  if (given) {
    showGivenNumber(console, *given == kCoordinatesBefore ? 1 : 2);
    return *given;
  }
  return readNumber(console, 1, 2) == 1 ? kCoordinatesBefore : kCoordinatesAfter;
}

// Asks whether and where nebula names carry coordinates, or shows the
// questions with the answers of `given`. The Y or N key is never echoed.
std::int16_t askCoordinateMode(ConsoleDevice& console, std::optional<std::int16_t> given) {
  printLine(console, "Add coordinates to nebula names? ;");
  if (given) return hasCoordinates(*given) ? askPlacement(console, given) : kNoCoordinates;
  for (;;) {
    const int key = readKey(console);
    if (key == 'Y' || key == 'y') return askPlacement(console, std::nullopt);
    if (key == 'N' || key == 'n') return kNoCoordinates;
  }
}

// Runs `ask`; input that ends before the answer fails as before, and the
// message says how a script gives the answers instead.
template <class Ask>
auto answerOf(Ask ask) {
  try {
    return ask();
  } catch (const RunFailure& failure) {
    if (failure.text() != kInputPastEnd) throw;
    throw RunFailure(std::string(failure.what()) +
                     ": the answers ended before the question was answered; give them with -c and --coordinates");
  }
}

}  // namespace

DialogueAnswers holdDialogue(ConsoleDevice& console, const RunOptions& options) {
  console.clearScreen();
  printLine(console, "Quorvex -- Orblane post-Kosmogen sector reorganizer");
  printLine(console, kVersionLine);
  printLine(console, "");
  console.showUnderlineCursor();

  DialogueAnswers result;
  printLine(console, "Enter desired complexity factor (" + std::to_string(kMinComplexityFactor) + " to " +
                         std::to_string(kMaxComplexityFactor) + "): ;");
  if (options.complexity) {
    showGivenNumber(console, *options.complexity);
    result.factor = static_cast<std::int16_t>(*options.complexity);
  } else {
    result.factor = answerOf([&] { return readNumber(console, kMinComplexityFactor, kMaxComplexityFactor); });
  }
  result.coordinateMode = answerOf([&] { return askCoordinateMode(console, options.coordinates); });
  printLine(console, "");
  printLine(console, "");
  return result;
}

}  // namespace quorvex
