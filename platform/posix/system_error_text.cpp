/*
 * Copies strerror's text into a string, as later calls may overwrite it.
 */
#include <cstring>

#include "platform/system_error.h"

namespace quorvex {

std::string systemErrorText(int error) { return std::strerror(error); }

}  // namespace quorvex
