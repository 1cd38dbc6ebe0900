#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/run_sequence.h"
#include "output/universe_check.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

namespace {

constexpr int kUsageStatus = 2;

void writeTo(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Changes nothing; prints the figures and faults. 0 when sound, 1 otherwise.
int checkInPlace() {
  quorvex::PosixFileSystem fs;
  quorvex::UniverseCheck check;
  try {
    check = quorvex::checkUniverseFiles(fs);
  } catch (const quorvex::DirectoryBusy& busy) {
    writeTo(stderr, std::string("quorvex: ") + busy.what() + "\n");
    return 1;
  }
  writeTo(stdout, quorvex::formatCheckReport(check));
  return check.sound() ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  const quorvex::CommandLine line = quorvex::parseCommandLine(argc, argv);
  switch (line.action) {
    case quorvex::CommandAction::kUsageError:
      writeTo(stderr, "quorvex: " + line.error + "\n" + quorvex::usageText());
      return kUsageStatus;
    case quorvex::CommandAction::kHelp:
      writeTo(stdout, quorvex::usageText());
      return 0;
    case quorvex::CommandAction::kVersion:
      writeTo(stdout, quorvex::versionText());
      return 0;
    case quorvex::CommandAction::kRun:
    case quorvex::CommandAction::kCheck:
      break;
  }
  if (!line.directory.empty() && ::chdir(line.directory.c_str()) != 0) {
    const int error = errno;
    writeTo(stderr, "quorvex: cannot work in directory '" + line.directory + "': " + std::strerror(error) + "\n");
    return kUsageStatus;
  }
  if (line.action == quorvex::CommandAction::kCheck) return checkInPlace();

  quorvex::TerminalConsole console;
  quorvex::PosixFileSystem fs;
  return quorvex::runQuorvex(console, fs, line.run);
}
