#pragma once
// Text as a JSON string literal, for the report and the export.

#include <string>
#include <string_view>

namespace quorvex {

// `text` in double quotes, with " and \ escaped and every control byte
// written as \u00XX; other bytes pass unchanged (the caller gives UTF-8).
std::string jsonString(std::string_view text);

}  // namespace quorvex
