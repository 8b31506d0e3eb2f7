/*
 * These tests pin down how option values become dialog text and how typed text becomes option
 * values again. Two styles of reading are held apart: lenient readers take a leading number or
 * fall back to an earlier value, while strict ones throw OptionError and quote what was wrong. The
 * tests run mostly as tables of input and expected result, sharing nothing but the integer ranges
 * below. Later tests compare two StitchOptions to decide whether cameras must be computed again,
 * and check the texts of a default set. One test switches the process locale and has to restore
 * it.
 */
#include "pipeline/option_conversions.h"

#include <gtest/gtest.h>

#include <clocale>
#include <sstream>

namespace sw {
namespace {

// Ranges of the kind the options have.
constexpr IntRange kOutputWidthRange{"Output width", 0, 100000};
constexpr IntRange kOutputHeightRange{"Output height", 0, 100000};
constexpr IntRange kSiftMinDimRange{"Feature image min dim", 0, 100000};
constexpr IntRange kRansacMaxIterationsRange{"Max iterations", 0, 100000};
// The one range here whose minimum is not 0, so the value 1 tells a real lower-bound check from a
// mere test for negative numbers.
constexpr IntRange kBlendBandsRange{"Blending bands", 2, 100000};
constexpr IntRange kJpegQualityRange{"JPEG quality", 0, 100};

TEST(PercentText, ShowsRoundedWholePercent) {
  struct Case {
    float value;
    const char* text;
  };
  // Halves go up: 0.125 is 12.5 percent exactly and shows as 13%, where rounding to even would
  // give 12%. 0.004 is 0.4 percent and drops to 0%.
  const Case cases[] = {{0.1f, "10%"}, {0.25f, "25%"}, {1.0f, "100%"}, {0.5f, "50%"},
                        {0.0f, "0%"},  {0.125f, "13%"}, {0.004f, "0%"}};
  for (const Case& c : cases) EXPECT_EQ(percentText(c.value), c.text) << c.value;
}

TEST(PercentFromText, ReadBackRules) {
  struct Case {
    const char* text;
    float previous;
    float expected;
  };
  // The table fits one rule: text shorter than two characters keeps the previous value, and longer
  // text is read as a leading number over 100. So "5" leaves 0.1 alone while "5%" gives 0.05, and
  // "abc" or "%%", which hold no leading number, give 0 instead of the previous value.
  const Case cases[] = {
      {"50%", 0.1f, 0.5f},   {"50", 0.1f, 0.5f},     {"5%", 0.1f, 0.05f},  {"100%", 0.1f, 1.0f},
      {"5", 0.1f, 0.1f},     {"", 0.25f, 0.25f},     {"%", 0.25f, 0.25f},  {"abc", 0.1f, 0.0f},
      {"12.5%", 0.1f, 0.125f}, {"25%x", 0.1f, 0.25f}, {"%%", 0.3f, 0.0f},  {" 10%", 0.3f, 0.1f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(percentFromText(c.text, c.previous), c.expected) << c.text;
}

TEST(PercentConversion, DefaultsSurviveRoundTrip) {
  // The previous value 7.0 lies far from each expected result, so falling back to it would show
  // up. The round trip holds for whole percents; 0.125 would come back as 0.13.
  for (float value : {0.1f, 0.25f, 0.5f, 1.0f})
    EXPECT_FLOAT_EQ(percentFromText(percentText(value), 7.0f), value);
}

TEST(LeadingNumber, ReadsLikeAtofWithoutHexOrNan) {
  struct Case {
    const char* text;
    double value;
    bool found;
  };
  // Reading stops at the first character that cannot continue the number. "5e" and "5e+" lose the
  // unfinished exponent and stay 5, "0x10" is the 0 before the x and counts as found, and "1,5"
  // ends at the comma. A lone sign or point is no number, nor are "nan" and "inf".
  const Case cases[] = {
      {"2.0", 2.0, true},   {"  -1.5abc", -1.5, true}, {"+3", 3.0, true}, {".5", 0.5, true},
      {"1e3", 1000.0, true}, {"5e", 5.0, true},        {"5e+", 5.0, true}, {"abc", 0.0, false},
      {"", 0.0, false},     {"-", 0.0, false},         {".", 0.0, false}, {"0x10", 0.0, true},
      {"nan", 0.0, false},  {"inf", 0.0, false},       {"1,5", 1.0, true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected flag, so a leadingNumber that forgot to write it
    // would fail in either direction.
    bool found = !c.found;
    EXPECT_DOUBLE_EQ(leadingNumber(c.text, &found), c.value) << c.text;
    EXPECT_EQ(found, c.found) << c.text;
  }
}

TEST(LeadingNumber, IgnoresTheLocalesDecimalComma) {
  // The desktop toolkit adopts the user's locale; "0.25" must keep meaning
  // a quarter there.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string the pointer refers to.
  const std::string saved = old ? old : "C";
  // A failed setlocale leaves the locale as it was, so the second name can be tried after the
  // first, and skipping here leaves nothing to restore.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no locale with a decimal comma installed";
  // The C library's own number functions follow LC_NUMERIC: under a decimal comma, strtod would
  // stop at the point and return 0, and printf would write "0,25".
  EXPECT_DOUBLE_EQ(leadingNumber("0.25"), 0.25);
  EXPECT_EQ(double_to_char(0.25, 2), "0.25");
  // The locale belongs to the whole process, so later tests would inherit it. The checks above are
  // EXPECT, not ASSERT, so a failed one still reaches this line.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(DoubleToChar, TwoFractionalDigitsAlways) {
  struct Case {
    double x;
    int d;
    const char* text;
  };
  // The second argument sets the number of fractional digits. With 0 digits the point stays, so
  // 2.0 becomes "2."; otherwise the last digit is rounded, as in 123.456 to "123.46" and 0.005 to
  // "0.01".
  const Case cases[] = {
      {0.25, 2, "0.25"}, {2.0, 2, "2.00"},    {1.0, 2, "1.00"},   {0.1, 2, "0.10"},     {0.0, 2, "0.00"},
      {-1.5, 2, "-1.50"}, {0.005, 2, "0.01"}, {0.004, 2, "0.00"}, {123.456, 2, "123.46"}, {2.0, 0, "2."},
      {0.5, 3, "0.500"},
  };
  for (const Case& c : cases) EXPECT_EQ(double_to_char(c.x, c.d), c.text) << c.x << " " << c.d;
}

TEST(MemoryText, ShowsGigabytesWithTwoDigits) {
  EXPECT_EQ(memoryText(268435456u), "0.25");
  EXPECT_EQ(memoryText(2147483648u), "2.00");
  EXPECT_EQ(memoryText(1073741824u), "1.00");
  // 107374182 bytes are a little under a tenth of 1073741824, about 0.0999999998, so the text must
  // be rounded, not cut, to read 0.10.
  EXPECT_EQ(memoryText(107374182u), "0.10");
}

TEST(MemoryFromText, TruncatesGigabytesToBytes) {
  struct Case {
    const char* text;
    uint32_t bytes;
  };
  // A gigabyte is 1073741824 bytes here. 0.1 of it is 107374182.4, cut to 107374182, and 3.5 still
  // fits in 32 bits. Text without a number gives 0 bytes and does not throw.
  const Case cases[] = {{"2.0", 2147483648u}, {"0.1", 107374182u}, {"0.25", 268435456u},
                        {"1.0", 1073741824u}, {"0.5", 536870912u}, {"abc", 0u},
                        {"3.5", 3758096384u}};
  for (const Case& c : cases) EXPECT_EQ(memoryFromText(c.text), c.bytes) << c.text;
  EXPECT_EQ(memoryText(memoryFromText("2.0")), "2.00");
}

TEST(MemoryFromText, RefusesAmountsTheByteCountCannotHold) {
  // 4 gigabytes are 4294967296 bytes, one more than a uint32_t can hold, so 4 is the smallest
  // whole amount refused. A negative amount has no unsigned byte count either.
  for (const char* text : {"4", "4.0", "-0.5", "1e10"}) {
    try {
      memoryFromText(text);
      // Reached when nothing was thrown; without it, an accepted amount would pass unnoticed.
      ADD_FAILURE() << text << " was accepted";
    } catch (const OptionError& e) {
      EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
  }
}

TEST(AngleConversion, UsesSinglePrecisionPi) {
  // These are exact comparisons, without the tolerance of EXPECT_FLOAT_EQ, so a result that moves
  // by its last bit fails.
  EXPECT_EQ(degreesToRadians(90.0f), 1.5707964f);
  EXPECT_EQ(degreesToRadians(-180.0f), -3.1415927f);
  EXPECT_EQ(radiansToDegrees(-3.1415927f), -180.0f);
  EXPECT_EQ(radiansToDegrees(1.5707964f), 90.0f);
  EXPECT_EQ(radiansToDegrees(0.0f), 0.0f);
}

TEST(RangeCheck, AcceptsTheInclusiveRange) {
  struct Case {
    IntRange range;
    long long value;
    bool accepted;
  };
  // Both bounds count as inside. 1LL << 40 has only zeros in its low 32 bits, so narrowing it to
  // int before the check would turn it into an acceptable 0; the comparison has to be made on the
  // long long.
  const Case cases[] = {
      {kOutputWidthRange, 0, true},           {kOutputWidthRange, 100000, true},
      {kOutputWidthRange, 100001, false},     {kOutputHeightRange, -1, false},
      {kSiftMinDimRange, 400, true},          {kRansacMaxIterationsRange, 100001, false},
      {kBlendBandsRange, 1, false},           {kBlendBandsRange, 2, true},
      {kBlendBandsRange, 100000, true},       {kJpegQualityRange, 100, true},
      {kJpegQualityRange, 101, false},        {kJpegQualityRange, 0, true},
      {kOutputWidthRange, 1LL << 40, false},
  };
  for (const Case& c : cases) {
    // An empty message means accepted. Checking rangeMessage and checkRange on the same value
    // keeps the two in agreement: where one has text, the other throws.
    const std::string message = rangeMessage(c.range, c.value);
    EXPECT_EQ(message.empty(), c.accepted) << c.range.field << " " << c.value;
    if (!c.accepted) {
      EXPECT_NE(message.find(c.range.field), std::string::npos) << message;
      EXPECT_NE(message.find(std::to_string(c.range.min)), std::string::npos) << message;
      EXPECT_NE(message.find(std::to_string(c.range.max)), std::string::npos) << message;
      EXPECT_THROW(checkRange(c.range, c.value), OptionError);
    } else {
      EXPECT_EQ(checkRange(c.range, c.value), c.value);
    }
  }
}

TEST(ParseIntInRange, WholeNumbersOnly) {
  EXPECT_EQ(parseIntInRange(kBlendBandsRange, "5"), 5);
  EXPECT_EQ(parseIntInRange(kOutputWidthRange, " 1400 "), 1400);
  EXPECT_EQ(parseIntInRange(kOutputWidthRange, "+7"), 7);
  // "1e3" and "1.5" are refused although leadingNumber would read them. The long row of digits
  // does not fit in a long long, so overflow has to be reported as an error quoting the text, not
  // wrapped or clamped.
  for (const char* text : {"", "abc", "12x", "1.5", "1e3", "-", "99999999999999999999999"}) {
    try {
      parseIntInRange(kOutputWidthRange, text);
      ADD_FAILURE() << '"' << text << "\" was accepted";
    } catch (const OptionError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("Output width"), std::string::npos) << message;
      // For the empty text this check always holds, since an empty string is found at position 0;
      // there the field name above is what counts.
      EXPECT_NE(message.find(text), std::string::npos) << message;
    }
  }
  // "1" is a proper whole number but below the minimum of 2, so range errors arrive as the same
  // exception type as parse errors.
  EXPECT_THROW(parseIntInRange(kBlendBandsRange, "1"), OptionError);
  EXPECT_THROW(parseIntInRange(kJpegQualityRange, "-1"), OptionError);
}

TEST(ParseNumber, WholeTextMustBeANumber) {
  EXPECT_DOUBLE_EQ(parseNumber("Gain sigma", "0.1"), 0.1);
  EXPECT_DOUBLE_EQ(parseNumber("Theta", " -45 "), -45.0);
  // "1.5x" fails here although leadingNumber would take its 1.5. "nan" and "1e999", which is
  // beyond the range of a double, are refused as well, so callers get finite values.
  for (const char* text : {"", "abc", "1.5x", "nan", "1e999"}) {
    try {
      parseNumber("Gain sigma", text);
      ADD_FAILURE() << '"' << text << "\" was accepted";
    } catch (const OptionError& e) {
      EXPECT_NE(std::string(e.what()).find("Gain sigma"), std::string::npos) << e.what();
    }
  }
}

TEST(ChangeTracking, OnlyFeatureAndVerificationOptionsInvalidateCameras) {
  const StitchOptions before;
  struct Case {
    const char* what;
    // A plain function pointer suffices because none of the lambdas below captures anything.
    void (*edit)(StitchOptions&);
    bool full;
  };
  // Most feature and verification edits ask for a full run, but matchesPerFeature, the derived
  // budget, does not although it sits in featureOptions. The tiny beta edit uses the float just
  // above 0.2f, so the comparison has to be exact, without a tolerance.
  const Case cases[] = {
      {"nothing", [](StitchOptions&) {}, false},
      {"siftScale", [](StitchOptions& o) { o.featureOptions.siftScale = 0.5f; }, true},
      {"siftMinDim", [](StitchOptions& o) { o.featureOptions.siftMinDim = 401; }, true},
      {"siftSizeMode", [](StitchOptions& o) { o.featureOptions.siftSizeMode = SiftSizeMode::Scale; }, true},
      {"ransacAlpha", [](StitchOptions& o) { o.ransacOptions.ransacAlpha = 11.0f; }, true},
      {"ransacBeta", [](StitchOptions& o) { o.ransacOptions.ransacBeta = 0.3f; }, true},
      {"ransacMaxIterations", [](StitchOptions& o) { o.ransacOptions.ransacMaxIterations = 501; }, true},
      {"pairwiseCandidates", [](StitchOptions& o) { o.featureOptions.pairwiseCandidates = false; }, true},
      {"turnCheck", [](StitchOptions& o) { o.ransacOptions.turnCheck = false; }, true},
      {"loopCheck", [](StitchOptions& o) { o.ransacOptions.loopCheck = false; }, true},
      {"tiny beta change", [](StitchOptions& o) { o.ransacOptions.ransacBeta = 0.20000002f; }, true},
      {"camera refinement", [](StitchOptions& o) { o.bundleOptions.refine = true; }, true},
      {"one focal length", [](StitchOptions& o) { o.bundleOptions.sharedFocal = true; }, true},
      {"EXIF orientation", [](StitchOptions& o) { o.featureOptions.applyExifOrientation = false; }, true},
      {"blendMode", [](StitchOptions& o) { o.renderOptions.blendMode = BlendMode::None; }, false},
      {"output size", [](StitchOptions& o) {
         o.renderOptions.outputSizeMode = OutputSizeMode::Height;
         o.renderOptions.outputHeight = 900;
       }, false},
      {"angles", [](StitchOptions& o) {
         o.renderOptions.theta = 0.1f;
         o.renderOptions.phi = 0.2f;
         o.renderOptions.psi = 0.3f;
       }, false},
      {"memory", [](StitchOptions& o) { o.maxMemory = 2147483648u; }, false},
      {"gain", [](StitchOptions& o) { o.renderOptions.gainCompensation = true; }, false},
      {"derived budget", [](StitchOptions& o) { o.featureOptions.matchesPerFeature = 2; }, false},
      {"every panorama asked for", [](StitchOptions& o) { o.allPanoramas = true; }, true},
      {"crop to content", [](StitchOptions& o) { o.renderOptions.cropToContent = true; }, false},
  };
  // Going back to the largest panorama alone needs no new cameras.
  StitchOptions every = before;
  every.allPanoramas = true;
  // The arguments are the old options, then the new ones, and the order matters: the table expects
  // true for the same pair the other way round.
  EXPECT_FALSE(changeRequiresFullRun(every, before));
  for (const Case& c : cases) {
    // Each case edits a new copy, so an earlier edit cannot cause a later result.
    StitchOptions after = before;
    c.edit(after);
    EXPECT_EQ(changeRequiresFullRun(before, after), c.full) << c.what;
  }
}

TEST(DialogDefaults, FreshOptionsShowTheDocumentedTexts) {
  const StitchOptions o;
  EXPECT_EQ(percentText(o.renderOptions.outputScale), "10%");
  EXPECT_EQ(percentText(o.featureOptions.siftScale), "25%");
  EXPECT_EQ(memoryText(o.maxMemory), "0.25");
  // The limits are stored in radians, so they are turned back into degrees and compared with a
  // tolerance.
  EXPECT_FLOAT_EQ(radiansToDegrees(o.renderOptions.thetaMin), -180.0f);
  EXPECT_FLOAT_EQ(radiansToDegrees(o.renderOptions.thetaMax), 180.0f);
  EXPECT_FLOAT_EQ(radiansToDegrees(o.renderOptions.phiMin), -90.0f);
  EXPECT_FLOAT_EQ(radiansToDegrees(o.renderOptions.phiMax), 90.0f);
}

}  // namespace
}  // namespace sw
