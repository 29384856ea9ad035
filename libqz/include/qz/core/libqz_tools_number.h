#pragma once

#include <cstdint>
#include <string>

#include <qz/core/api.h>

// Numbers to text and back. Floating-point numbers follow the decimal point of the C locale.
// A parameter without a name has no effect.

/// Null gives an empty text.
QZ_API std::string qzToString(const char* text);
QZ_API std::string qzToString(int value);
QZ_API std::string qzToString(long value);
QZ_API std::string qzToString(long long value);
QZ_API std::string qzToString(unsigned int value);
QZ_API std::string qzToString(unsigned long value);
QZ_API std::string qzToString(unsigned long long value);
/// Exactly six decimals.
QZ_API std::string qzToString(float value, bool = false);
QZ_API std::string qzToString(double value, bool = false);

QZ_API std::string qzFloatToStringWithScale(float value, int decimals);
QZ_API std::string qzDoubleToStringWithScale(double value, int decimals);

/// Rounds to `digits` significant digits, without an exponent. A number whose sign and integer part
/// already take that many characters gets `digits` decimals instead.
QZ_API std::string qzFloatToStringWithPrecision(float value, int digits, bool keepTrailingZeros);
QZ_API std::string qzDoubleToStringWithPrecision(double value, int digits, bool keepTrailingZeros);

/// Sets the C locale of the whole process to "en_US.UTF-8", if the system has it. Call it before
/// other threads run.
QZ_API void qzSetupConversionLocale();

/// Reads a leading integer as C writes it, so "0x1F" is 31 and "017" is 15, and ignores what follows.
/// Returns `fallback` when there is none or it does not fit.
QZ_API int qzToInt(const std::string& text, int fallback);
QZ_API int64_t qzToInt64(const std::string& text, int64_t fallback);
/// A negative number wraps around.
QZ_API uint64_t qzToUInt64(const std::string& text, uint64_t fallback);

/// Reads a leading number as `strtod` does, or returns `fallback`.
QZ_API double qzToDouble(const std::string& text, double fallback, bool = false);
QZ_API float qzToFloat(const std::string& text, float fallback, bool = false);

/// Whether `strtod` reads the whole text.
QZ_API bool qzIsNumeric(const char* text);

/// -1, 0 or 1. Numbers within 1e-8 of each other are equal, and NaN is equal to everything.
QZ_API int qzCompareDoubles(double first, double second);
/// The same within 1e-6.
QZ_API int qzCompareFloats(float first, float second);

/// "007" gives "7", "00.5" gives "0.5" and "000" gives "0".
QZ_API std::string qzRemoveLeadingZeros(const std::string& text);

/// "1.500" gives "1.5"; a number with an exponent stays, unless that is all zeros ("1e+00" gives "1e+").
/// With `decimalOnly`, "1.00" gives "1" and "100" stays; without it they give "1." and "1".
QZ_API std::string qzRemoveTrailingZeros(const std::string& text, bool decimalOnly);
