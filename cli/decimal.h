// Numbers on the command line: plain decimal integers only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qfcli {

// text as a signed 64-bit integer when it is an optional '-' followed by
// decimal digits and nothing else, within range; otherwise nothing. No '+',
// blanks, hexadecimal or octal prefixes, fractions or exponents.
std::optional<std::int64_t> parseDecimal(const std::string& text);

// True when text has the form parseDecimal takes but its value is out of
// the signed 64-bit range.
bool isOutOfRangeDecimal(const std::string& text);

}  // namespace qfcli
