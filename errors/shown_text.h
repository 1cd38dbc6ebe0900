#pragma once
// Text from outside the program (a path, a name, a file's bytes) made safe
// to show on a terminal: a newline in a directory's name cannot forge a
// line of the program's own, and an escape byte cannot drive the screen.

#include <string>
#include <string_view>

namespace quorvex {

// `text` with every byte that a terminal would act on written as an escape,
// as `ls --quoting-style=escape` shows it: the C0 controls as \n, \t, ... or
// \x1b, DEL as \x7f, a C1 control (U+0080..U+009F) and each byte of invalid
// UTF-8 as \xHH, and the backslash itself as \\. Printable ASCII and valid
// UTF-8 pass unchanged.
std::string shownText(std::string_view text);

}  // namespace quorvex
