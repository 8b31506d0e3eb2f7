// Conversions between the stored option values and the texts a user types
// or sees: percentages, memory in GB, angles in degrees, whole numbers in a
// range, and the rule that decides whether an edit of the options
// invalidates the cameras. The desktop Options dialog and the
// command line share them so that both read and show values alike.
//
// Every conversion is locale independent: the desktop toolkit switches the
// C locale to the user's, and a decimal comma must not change what "0.25"
// means.
#pragma once

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

#include "numerics/constants.h"
#include "pipeline/stitch_options.h"

namespace sw {

// A value a user typed that cannot be accepted. what() names the field and
// the value or the allowed range, ready to be shown as it is.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The leading decimal number of the text (optional blanks, sign, digits,
// fraction, exponent), as a C library's atof reads it but without hex,
// "inf" or "nan" and without regard to the locale. A text that does not
// start with a number gives 0; *found tells the two cases apart.
double leadingNumber(const std::string& text, bool* found = nullptr);

// A whole text that is one number (blanks around it allowed); throws
// OptionError naming field and text otherwise.
double parseNumber(const std::string& field, const std::string& text);

// A fraction shown as a whole percentage: 0.1 gives "10%", 0.25 "25%".
std::string percentText(float value);
// Reads a percentage back. Texts of at least two characters lose one
// trailing "%" and give their leading number x 0.01 ("50%" and "50" give
// 0.5, "abc" gives 0); a text of 0 or 1 characters keeps previous.
float percentFromText(const std::string& text, float previous);

// x with exactly d fractional digits: "-" for a negative x, then the digits
// ("0.25", "2.00", "0.10"). When the text cannot be made, writes
// "double_to_char - error" to the log (when given) and returns "".
std::string double_to_char(double x, int d, std::ostream* log = nullptr);

// maxMemory shown in GB with two fractional digits: 268435456 gives "0.25".
std::string memoryText(uint32_t bytes);
// trunc(leading number x 2^30) bytes: "2.0" gives 2147483648, "0.1" gives
// 107374182, a text without a number 0. Throws OptionError when the amount
// is negative or does not fit the 32-bit byte count (4 GB and more).
uint32_t memoryFromText(const std::string& text);

// An inclusive range of an integer field and the field's name for messages.
// The options' own ranges are StitchOptions::Check's.
struct IntRange {
  const char* field;
  int min;
  int max;
};

// "<field> must be between <min> and <max>" when value lies outside the
// range, "" when it is accepted.
std::string rangeMessage(const IntRange& range, long long value);
// Throws OptionError with rangeMessage when value lies outside the range.
int checkRange(const IntRange& range, long long value);
// A whole text that is one decimal integer inside the range; throws
// OptionError naming the field and the text (not a number) or the range.
int parseIntInRange(const IntRange& range, const std::string& text);

// True when going from before to after changes an option that the features
// or the verified matches depend on (siftScale, siftMinDim, siftSizeMode,
// pairwiseCandidates, ransacAlpha, ransacBeta, ransacMaxIterations,
// turnCheck, loopCheck; exact comparisons), so the
// stored cameras no longer fit and the next Start must run everything; also
// when every panorama is newly asked for, whose other cameras only a full
// run finds.
bool changeRequiresFullRun(const StitchOptions& before, const StitchOptions& after);

}  // namespace sw
