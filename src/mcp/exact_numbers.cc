#include "mcp/exact_numbers.h"

#include <charconv>
#include <cmath>

#include "platform/text.h"

namespace {

// 2^53: the integers up to it are each a double of their own.
constexpr std::string_view kLargestExactInteger = "9007199254740992";
// Every decimal of this many significant digits in the normal range comes
// back from a double unchanged.
constexpr long long kDoubleDigits = 15;
// Decimal exponents of the first significant digit inside the normal range
// whatever the digits are; the two beyond them are settled by parsing.
constexpr long long kSafeExponent = 307;
// Past any literal's length: the exponent stops growing here.
constexpr long long kExponentCap = 100000;

std::size_t skipDigits(std::string_view s, std::size_t i) {
  while (i < s.size() && platform::isAsciiDigit(s[i])) ++i;
  return i;
}

// Whether the double nearest to `literal` is a normal one: for literals at the
// edges of the range, where the digits decide.
bool parsesNormal(std::string_view literal) {
  double value = 0;
  std::from_chars_result read = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  return read.ec == std::errc() && std::isnormal(value);
}

}  // namespace

bool doubleHoldsLiteral(std::string_view literal) {
  std::size_t i = literal.starts_with('-') ? 1 : 0;
  const std::size_t intStart = i;
  const std::size_t intEnd = i = skipDigits(literal, i);
  std::size_t fracStart = i;
  std::size_t fracEnd = i;
  if (i < literal.size() && literal[i] == '.') {
    fracStart = i + 1;
    fracEnd = i = skipDigits(literal, fracStart);
  }
  const bool plainInteger = intEnd == literal.size();
  long long exponent = 0;
  if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
    ++i;
    bool negative = i < literal.size() && literal[i] == '-';
    if (i < literal.size() && (literal[i] == '-' || literal[i] == '+')) ++i;
    std::size_t digits = i;
    for (; i < literal.size() && platform::isAsciiDigit(literal[i]); ++i) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (literal[i] - '0');
    }
    if (i == digits) return false;
    if (negative) exponent = -exponent;
  }
  // Not a literal this reader would have made: kept as written, as a string.
  if (i != literal.size() || intStart == intEnd) return false;

  // The digits of the integer and the fraction as one run, without the point.
  auto digit = [&](std::size_t k) {
    std::size_t intDigits = intEnd - intStart;
    return k < intDigits ? literal[intStart + k] : literal[fracStart + (k - intDigits)];
  };
  const std::size_t count = (intEnd - intStart) + (fracEnd - fracStart);
  std::size_t first = 0;
  while (first < count && digit(first) == '0') ++first;
  if (first == count) return true;  // zero, of either sign
  std::size_t last = count - 1;
  while (digit(last) == '0') --last;

  if (plainInteger) {
    std::size_t length = count - first;
    std::string_view magnitude = literal.substr(intStart + first, length);
    if (length < kLargestExactInteger.size()) return true;
    if (length == kLargestExactInteger.size() && magnitude <= kLargestExactInteger) return true;
  }
  if (static_cast<long long>(last - first + 1) > kDoubleDigits) return false;
  // The power of ten of the first significant digit.
  long long leading = static_cast<long long>(intEnd - intStart) - 1 - static_cast<long long>(first) + exponent;
  if (leading >= -kSafeExponent && leading <= kSafeExponent) return true;
  if (leading == kSafeExponent + 1 || leading == -kSafeExponent - 1) return parsesNormal(literal);
  return false;
}

std::size_t inexactNumbers(const platform::json::Value& value) {
  if (value.isNumber()) return doubleHoldsLiteral(value.text()) ? 0 : 1;
  std::size_t count = 0;
  for (const platform::json::Value& item : value.items()) count += inexactNumbers(item);
  for (const platform::json::Member& member : value.members()) count += inexactNumbers(member.second);
  return count;
}

void hostSafeNumbers(platform::json::Value& value) {
  if (value.isNumber()) {
    if (!doubleHoldsLiteral(value.text())) value = platform::json::Value::string(value.text());
    return;
  }
  for (platform::json::Value& item : value.items()) hostSafeNumbers(item);
  // Members are reached by name to change them, and only those that may
  // change: most members of a row are strings or small numbers.
  for (const platform::json::Member& member : value.members()) {
    const platform::json::Value& inner = member.second;
    bool container = inner.isArray() || inner.isObject();
    if (container || (inner.isNumber() && !doubleHoldsLiteral(inner.text()))) {
      hostSafeNumbers(*value.find(member.first));
    }
  }
}

platform::json::Value structuredForm(platform::json::Value envelope) {
  hostSafeNumbers(envelope);
  return envelope;
}
