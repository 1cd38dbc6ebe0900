/*
 * Writes a phase's padded label, its dots and its line end straight to the console.
 */
#include "console/progress.h"

#include <string>

namespace quorvex {
namespace {

constexpr std::size_t kLabelEnd = 29;  // the column every label ends in

}  // namespace

void ConsoleProgress::startLine(std::string_view label) {
  // "Exploding nebulae" has 17 characters and gets 12 blanks; the test keeps the unsigned
  // subtraction from wrapping.
  std::string shown(label.size() < kLabelEnd ? kLabelEnd - label.size() : 0, ' ');
  shown += label;
  console_.write(shown);
}

void ConsoleProgress::addDots(int count) {
  if (count > 0) console_.write(std::string(static_cast<std::size_t>(count), '.'));
}

void ConsoleProgress::endLine() { console_.write("\r\n"); }

void ConsoleProgress::showMessage(std::string_view text) { console_.write(std::string(text) + "\r\n"); }

}  // namespace quorvex
