#pragma once
// A failure that ends the run: a standard text ("Disk full") and the place
// where it happened ("writing obdata.dat"). Thrown by the file and console
// layers, caught once by the run sequence.

#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex {

class RunFailure : public std::runtime_error {
 public:
  RunFailure(std::string text, std::string place)
      : std::runtime_error(text + " (" + place + ")"), text_(std::move(text)), place_(std::move(place)) {}

  // A failure that is explained in full by `message` alone.
  explicit RunFailure(const std::string& message) : std::runtime_error(message), text_(message) {}

  const std::string& text() const { return text_; }
  const std::string& place() const { return place_; }

 private:
  std::string text_;
  std::string place_;
};

// A run refused the way a bad option is, before the dialogue (an output file
// that is another file of the run): exit status 2, nothing touched.
class UsageRefusal : public RunFailure {
 public:
  using RunFailure::RunFailure;
};

// A failure whose message, `shown`, the program has already shown (the
// continuity error); the run ends without a further text.
class RunAbandoned : public std::runtime_error {
 public:
  explicit RunAbandoned(const std::string& shown) : std::runtime_error(shown) {}
};

// The step the program is in ("reading obdata.dat", "building the
// universe"), the place named by a failure that does not know its own (out
// of memory, an unexpected error). Recording never allocates; a longer text
// is cut at 255 bytes.
void recordStep(std::string_view step);
const char* currentStep();

}  // namespace quorvex
