// Rules for single option values, shared by the Check() of every options
// record. Each returns "" when the value is accepted and otherwise one line
// that starts with the option's name, then the value as stored, then what
// is allowed ("Blending sigma: -5 must be greater than 0"), so that the
// front ends can show it as it is and tell from its start which option it
// is about.
#pragma once

#include <charconv>
#include <cmath>
#include <string>
#include <initializer_list>
#include <type_traits>

namespace sw {

// The shortest text that reads back as the same value, whole numbers
// written out; "nan" and "inf" for those. Locale independent.
template <typename T>
std::string optionValueText(T value) {
  char digits[64];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  // Whole numbers in full ("100000", not "1e+05").
  if constexpr (std::is_floating_point_v<T>)
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < static_cast<T>(1e15))
      result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
  return std::string(digits, result.ptr);
}

// "<name>: <value><unit> <requirement>".
template <typename T>
std::string optionMessage(const char* name, T value, const std::string& requirement, const char* unit = "") {
  return std::string(name) + ": " + optionValueText(value) + unit + " " + requirement;
}

template <typename T>
std::string finiteRule(const char* name, T value, const char* unit = "") {
  if constexpr (std::is_floating_point_v<T>)
    if (!std::isfinite(value)) return optionMessage(name, value, "must be a finite number", unit);
  return std::string();
}

// min <= value <= max.
template <typename T>
std::string betweenRule(const char* name, T value, T min, T max, const char* unit = "") {
  if (std::string finite = finiteRule(name, value, unit); !finite.empty()) return finite;
  if (value >= min && value <= max) return std::string();
  return optionMessage(name, value,
                       "must be between " + optionValueText(min) + unit + " and " + optionValueText(max) + unit, unit);
}

// lower < value <= max: for divisors, sigmas and scales, which must not be
// zero, and which overflow what they size when huge.
template <typename T>
std::string aboveRule(const char* name, T value, T lower, T max, const char* unit = "") {
  if (std::string finite = finiteRule(name, value, unit); !finite.empty()) return finite;
  if (!(value > lower)) return optionMessage(name, value, "must be greater than " + optionValueText(lower) + unit, unit);
  if (!(value <= max)) return optionMessage(name, value, "must be at most " + optionValueText(max) + unit, unit);
  return std::string();
}

// An enumeration stored as one of count values 0..count-1.
template <typename E>
std::string enumRule(const char* name, E value, int count) {
  const int index = static_cast<int>(value);
  if (index >= 0 && index < count) return std::string();
  return optionMessage(name, index, "is not one of the choices 0.." + std::to_string(count - 1));
}

// The first failure of a list of rules, or "".
inline std::string firstFailure(std::initializer_list<std::string> results) {
  for (const std::string& result : results)
    if (!result.empty()) return result;
  return std::string();
}

}  // namespace sw
