#include "app/run_sequence.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

int main() {
  quorvex::TerminalConsole console;
  quorvex::PosixFileSystem fs;
  return quorvex::runQuorvex(console, fs, {});
}
