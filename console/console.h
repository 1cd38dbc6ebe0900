#pragma once
// The three console operations the dialogue and the messages go through
// (the phases show their progress through progress.h).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console_device.h"

namespace quorvex {

// Shows `text` followed by CR LF; a text ending in ";" is shown without the
// ";" and without a line end. Output stops before the first "$".
void printLine(ConsoleDevice& console, std::string_view text);

inline constexpr char kInputPastEnd[] = "Input past end of file";

// Waits for one key and returns it (a byte, or a key code of
// console_device.h); shows nothing. Throws RunFailure "Input past end of
// file" when the input has ended.
int readKey(ConsoleDevice& console);

// Runs the edited entry field at the cursor until the operator enters a
// number in min..max, and returns it. Out-of-range entries wipe the field,
// and so does kClearFieldKey.
// REQUIRES: min <= max.
std::int16_t readNumber(ConsoleDevice& console, std::int16_t min, std::int16_t max);

}  // namespace quorvex
