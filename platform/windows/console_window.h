#pragma once
// A console window of the program's own: one that Windows opened because
// the program was started by a double-click (no cmd or PowerShell before
// it), and closes as soon as the program ends.

namespace quorvex {

// Notes, once at the start, whether the console window is the program's own.
void noteConsoleWindow();

// In a window of the program's own, waits for Enter after "Press Enter to
// close this window.", so that the operator can read the last lines.
// Elsewhere does nothing.
void keepConsoleWindowOpen();

}  // namespace quorvex
