#pragma once

#include <array>
#include <string_view>

namespace QZ::Json {

/// Room for the longest text that `formatDouble` makes.
using DoubleText = std::array<char, 40>;

/// A finite double in the shortest digits that read back to it: fixed notation from 1e-6 up to below
/// 1e21 with at least one fraction digit, otherwise digits, e and the exponent. Fraction digits
/// beyond `maxDecimalPlaces` are cut off, and trailing zeros then dropped down to one.
std::string_view formatDouble(double value, int maxDecimalPlaces, DoubleText& text);

}  // namespace QZ::Json
