/*
 * Checks the form of the text before converting it, so that a well-formed number that does not fit
 * can be told from text that is no number.
 */
#include "cli/decimal.h"

#include <charconv>
#include <system_error>

namespace qfcli {
namespace {

bool hasDecimalForm(const std::string& text) {
  const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() == digits) return false;
  for (std::size_t i = digits; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<std::int64_t> parseDecimal(const std::string& text) {
  if (!hasDecimalForm(text)) return std::nullopt;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  // 9223372036854775808 has the right form, but from_chars reports it as out of range.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

bool isOutOfRangeDecimal(const std::string& text) {
  return hasDecimalForm(text) && !parseDecimal(text);
}

}  // namespace qfcli
