#pragma once
// How the phases show their progress, apart from where it goes: one line
// per phase, a label ending in column 29 followed by dots. Each phase but
// the first ends the line before its own and leaves its own open, so that a
// failure or the final report goes on from there. The console implementation
// shows it; the quiet one is for work nobody watches (the search's
// candidates, the checker, the benchmarks).

#include <string_view>

#include "platform/console_device.h"

namespace quorvex {

class Progress {
 public:
  virtual ~Progress() = default;

  // Shows `label` right-aligned to end in column 29, where the cursor is
  // (at the start of a line). REQUIRES: label has at most 29 characters.
  virtual void startLine(std::string_view label) = 0;
  // Shows `count` dots after what the line holds; nothing for 0 or less.
  virtual void addDots(int count) = 0;
  // Ends the line.
  virtual void endLine() = 0;
  // Shows `text` after what the line holds and ends the line: the message
  // of a phase that gives up.
  virtual void showMessage(std::string_view text) = 0;
};

// Progress on `console`; each call is one write.
class ConsoleProgress : public Progress {
 public:
  explicit ConsoleProgress(ConsoleDevice& console) : console_(console) {}
  ~ConsoleProgress() override = default;
  ConsoleProgress(const ConsoleProgress&) = delete;
  ConsoleProgress& operator=(const ConsoleProgress&) = delete;

  void startLine(std::string_view label) override;
  void addDots(int count) override;
  void endLine() override;
  void showMessage(std::string_view text) override;

 private:
  ConsoleDevice& console_;
};

// Progress that nobody sees.
class QuietProgress : public Progress {
 public:
  void startLine(std::string_view /*label*/) override {}
  void addDots(int /*count*/) override {}
  void endLine() override {}
  void showMessage(std::string_view /*text*/) override {}
};

}  // namespace quorvex
