#pragma once
// The dialogue of a run: the title and the two questions. An answer given on
// the command line is shown as if typed: the prompt, then the answer as the
// console echoes it (the digits of a number and the line end; the Y or N key
// is never echoed); a missing one is asked at the keyboard.

#include <cstdint>

#include "app/run_sequence.h"
#include "platform/console_device.h"

namespace quorvex {

// The version line under the title, naming the system the program was built
// for; the rest of the dialogue is the same on every system.
#ifdef _WIN32
inline constexpr char kVersionLine[] = "Version " QUORVEX_VERSION " for Windows";
#else
inline constexpr char kVersionLine[] = "Version " QUORVEX_VERSION " for POSIX systems";
#endif

struct DialogueAnswers {
  std::int16_t factor = 0;          // the complexity factor, 5..1800
  std::int16_t coordinateMode = 0;  // as RunState.coordinateMode
};

// Clears the screen, shows the title and asks for the complexity factor and
// whether and where nebula names carry coordinates; takes the answers that
// `options` gives as they are.
// REQUIRES: options.complexity, if given, is in 5..1800 (the command line
// refuses others).
DialogueAnswers holdDialogue(ConsoleDevice& console, const RunOptions& options);

}  // namespace quorvex
