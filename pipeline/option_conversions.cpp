#include "pipeline/option_conversions.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <new>

namespace sw {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Length of the decimal number that starts at position start of the text
// (sign, digits, fraction, exponent); 0 when there is none.
size_t numberLength(const std::string& text, size_t start) {
  size_t i = start;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  // An exponent counts only when digits follow it: "5e" reads as 5.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && isDigit(text[j])) {
      while (j < text.size() && isDigit(text[j])) ++j;
      i = j;
    }
  }
  return i - start;
}

// Parses exactly text[start, start + length) as a decimal number. Values too
// large for a double become +-infinity, too small ones 0, as atof does.
double convert(const std::string& text, size_t start, size_t length) {
  const char* first = text.data() + start;
  const char* last = first + length;
  bool negative = false;
  if (*first == '+' || *first == '-') {
    negative = *first == '-';
    ++first;
  }
  double value = 0.0;
  const auto result = std::from_chars(first, last, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow and underflow; tell
    // them apart by the exponent's sign, roughly but safely.
    const std::string digits(first, last);
    const size_t e = digits.find_first_of("eE");
    const bool tiny = e != std::string::npos && e + 1 < digits.size() && digits[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

}  // namespace

double leadingNumber(const std::string& text, bool* found) {
  size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  const size_t length = numberLength(text, start);
  if (found) *found = length > 0;
  if (length == 0) return 0.0;
  return convert(text, start, length);
}

double parseNumber(const std::string& field, const std::string& text) {
  size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  const size_t length = numberLength(text, start);
  size_t end = start + length;
  while (end < text.size() && isBlank(text[end])) ++end;
  if (length == 0 || end != text.size())
    throw OptionError(field + ": \"" + text + "\" is not a number");
  const double value = convert(text, start, length);
  if (!std::isfinite(value)) throw OptionError(field + ": \"" + text + "\" is too large");
  return value;
}

std::string percentText(float value) {
  const double shown = std::trunc(static_cast<double>(value) * 100.0 + 0.5);
  // Values no dialog can produce (infinite, absurdly large) still show as
  // text instead of overflowing the integer conversion.
  if (!(std::fabs(shown) < 1e15)) return std::to_string(shown) + "%";
  return std::to_string(static_cast<long long>(shown)) + "%";
}

float percentFromText(const std::string& text, float previous) {
  if (text.size() < 2) return previous;
  std::string number = text;
  if (number.back() == '%') number.pop_back();
  return static_cast<float>(leadingNumber(number) * 0.01);
}

std::string double_to_char(double x, int d, std::ostream* log) {
  try {
    // The digits of |x| rounded to d fractional digits, then the sign.
    // to_chars is used for the locale-independent decimal point.
    char digits[400];
    const double magnitude = std::fabs(x);
    const auto result = std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::fixed,
                                      d < 0 ? 0 : d);
    if (result.ec != std::errc()) throw std::bad_alloc();
    std::string text(digits, result.ptr);
    // With d = 0 the number still carries its decimal point ("2.").
    if (text.find('.') == std::string::npos && std::isfinite(magnitude)) text += '.';
    if (std::signbit(x) && x != 0.0) text.insert(text.begin(), '-');
    return text;
  } catch (const std::bad_alloc&) {
    if (log) *log << "double_to_char - error" << std::endl;
    return std::string();
  }
}

std::string memoryText(uint32_t bytes) {
  return double_to_char(static_cast<double>(bytes) / 1073741824.0, 2);
}

uint32_t memoryFromText(const std::string& text) {
  const double bytes = std::trunc(leadingNumber(text) * 1073741824.0);
  if (!(bytes >= 0.0 && bytes <= 4294967295.0))
    throw OptionError("Memory (GB): \"" + text + "\" must be between 0 and 3.99");
  return static_cast<uint32_t>(bytes);
}

std::string rangeMessage(const IntRange& range, long long value) {
  if (value >= range.min && value <= range.max) return std::string();
  return std::string(range.field) + " must be between " + std::to_string(range.min) + " and " +
         std::to_string(range.max) + " (got " + std::to_string(value) + ")";
}

int checkRange(const IntRange& range, long long value) {
  const std::string message = rangeMessage(range, value);
  if (!message.empty()) throw OptionError(message);
  return static_cast<int>(value);
}

int parseIntInRange(const IntRange& range, const std::string& text) {
  size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  size_t end = text.size();
  while (end > start && isBlank(text[end - 1])) --end;
  const char* first = text.data() + start;
  const char* last = text.data() + end;
  if (first != last && *first == '+') ++first;
  long long value = 0;
  const auto result = std::from_chars(first, last, value);
  if (first == last || result.ptr != last || result.ec == std::errc::invalid_argument)
    throw OptionError(std::string(range.field) + ": \"" + text + "\" is not a whole number");
  if (result.ec == std::errc::result_out_of_range)
    throw OptionError(std::string(range.field) + " must be between " + std::to_string(range.min) + " and " +
                      std::to_string(range.max) + " (got " + text + ")");
  return checkRange(range, value);
}

bool changeRequiresFullRun(const StitchOptions& before, const StitchOptions& after) {
  const FeatureOptions& f0 = before.featureOptions;
  const FeatureOptions& f1 = after.featureOptions;
  const RansacOptions& r0 = before.ransacOptions;
  const RansacOptions& r1 = after.ransacOptions;
  return f0.siftScale != f1.siftScale || f0.siftMinDim != f1.siftMinDim || f0.siftSizeMode != f1.siftSizeMode ||
         r0.ransacAlpha != r1.ransacAlpha || r0.ransacBeta != r1.ransacBeta ||
         r0.ransacMaxIterations != r1.ransacMaxIterations || f0.pairwiseCandidates != f1.pairwiseCandidates ||
         r0.turnCheck != r1.turnCheck || r0.loopCheck != r1.loopCheck || before.bundleOptions.refine != after.bundleOptions.refine ||
         before.bundleOptions.sharedFocal != after.bundleOptions.sharedFocal ||
         f0.applyExifOrientation != f1.applyExifOrientation ||
         // The cameras of the other panoramas are found only by a full run.
         (!before.allPanoramas && after.allPanoramas);
}

}  // namespace sw
