#pragma once
// The file system and console of the system the program is built for.

#if defined(_WIN32)
#include "platform/windows/windows_console.h"
#include "platform/windows/windows_file_system.h"
#else
#include "platform/posix/posix_file_system.h"
#include "platform/posix/terminal.h"
#endif

namespace quorvex {

#if defined(_WIN32)
using SystemFileSystem = WindowsFileSystem;
using SystemConsole = WindowsConsole;
#else
using SystemFileSystem = PosixFileSystem;
using SystemConsole = TerminalConsole;
#endif

}  // namespace quorvex
