#pragma once
// Standard output and error as the program's entry point sees them: whether
// they are a terminal, its size, and whether they are one and the same file.

#include <cstdint>

namespace quorvex {

// Sets the standard streams up before anything is read or written: their
// bytes pass unchanged (no line end is translated) and, on a console that
// needs telling, text out is UTF-8.
void prepareStandardStreams();

// The program's arguments as UTF-8: `argv` itself on POSIX; on Windows,
// whose `argv` holds them in the ANSI code page, the command line's own.
char** utf8Arguments(int& argc, char** argv);

// True when standard output is a terminal (a console window).
bool standardOutputIsTerminal();

// True when standard output is a terminal that shows the colours of
// escape sequences: not TERM=dumb, and on Windows a console that takes them.
bool standardOutputShowsColour();

// The size of the terminal on standard output; false when it is none.
bool standardOutputSize(int& columns, int& rows);

// True when standard output and standard error are the same file (2>&1).
bool standardOutputIsStandardError();

// True when standard output or standard error is the file `inode` on the
// file system `device` (the identities of FileStatus).
bool standardStreamIsFile(std::uint64_t device, std::uint64_t inode);

}  // namespace quorvex
