#include "app/dialogue.h"

#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/run_failure.h"
#include "universe/universe_grid.h"

namespace quorvex {
namespace {

// Serves the keys of answers given on the command line, then the keyboard's;
// everything shown goes to the real console, as in an interactive run.
class TypedAnswers : public ConsoleDevice {
 public:
  explicit TypedAnswers(ConsoleDevice& console) : console_(console) {}
  void type(const std::string& keys) { keys_ += keys; }

  int readByte() override {
    return next_ < keys_.size() ? static_cast<unsigned char>(keys_[next_++]) : console_.readByte();
  }
  void clearScreen() override { console_.clearScreen(); }
  void showUnderlineCursor() override { console_.showUnderlineCursor(); }
  bool isInteractive() const override { return console_.isInteractive(); }

 protected:
  void writeBytes(std::string_view bytes) override { console_.write(bytes); }

 private:
  ConsoleDevice& console_;
  std::string keys_;
  std::size_t next_ = 0;
};

// The keys that answer the two coordinate questions with `coordinateMode`,
// typed for the operator when an option gave the answer.
std::string coordinateKeys(std::int16_t coordinateMode) {
  if (coordinateMode == kCoordinatesBefore) return "Y1\r";
  if (coordinateMode == kCoordinatesAfter) return "Y2\r";
  return "N";
}

std::int16_t askCoordinateMode(ConsoleDevice& console) {
  printLine(console, "Add coordinates to nebula names? ;");
  for (;;) {
    const int key = readKey(console);
    if (key == 'Y' || key == 'y') {
      printLine(console, "");
      printLine(console, "Enter 1 for before nebula names, 2 for after: ;");
      const int placement = readNumber(console, 1, 2);
      return placement == 1 ? kCoordinatesBefore : kCoordinatesAfter;
    }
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
  printLine(console, "Version " QUORVEX_VERSION " for POSIX systems");
  printLine(console, "");
  console.showUnderlineCursor();

  TypedAnswers answers(console);
  DialogueAnswers result;
  printLine(console, "Enter desired complexity factor (" + std::to_string(kMinComplexityFactor) + " to " +
                         std::to_string(kMaxComplexityFactor) + "): ;");
  if (options.complexity) answers.type(std::to_string(*options.complexity) + "\r");
  result.factor = answerOf([&] { return readNumber(answers, kMinComplexityFactor, kMaxComplexityFactor); });
  if (options.coordinates) answers.type(coordinateKeys(*options.coordinates));
  result.coordinateMode = answerOf([&] { return askCoordinateMode(answers); });
  printLine(console, "");
  printLine(console, "");
  return result;
}

}  // namespace quorvex
