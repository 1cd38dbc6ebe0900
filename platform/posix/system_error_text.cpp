/*
 * Copies strerror's text into a string that the caller owns.
 */
#include <cstring>

#include "platform/run_failure.h"

namespace quorvex {

std::string systemErrorText(int error) { return std::strerror(error); }

}  // namespace quorvex
