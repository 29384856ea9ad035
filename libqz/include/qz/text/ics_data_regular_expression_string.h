#pragma once

#include <random>
#include <string>

#include <qz/core/ics_factory.h>

/// Makes random strings that match a regular expression. For one thread at a time.
///
/// Patterns may use classes, ".", \d \s \w and their complements, groups, "|", the quantifiers and the
/// references \1 to \9. Anchors and "(?!" groups produce nothing, and "(?=" groups their content.
/// "." is printable ASCII, but a complement ranges over all of Unicode. An open-ended quantifier repeats at
/// most three times more than its minimum, and a count above 65535 is taken as 65535. Each "|" is a coin
/// toss between its left side and all that follows, so "a|b|c" gives "a" half of the time.
class QZ_API ICSDataRegularExpressionString {
public:
    virtual ~ICSDataRegularExpressionString() = default;

    /// Replaces the pattern, which is UTF-8; null changes nothing. No pattern is refused: what is
    /// unclosed or ill-formed stands for itself.
    virtual void ParseRegx(const char* pattern) = 0;

    /// One more string; empty without a pattern. Engines seeded alike give the same strings on every
    /// platform, and they are predictable from the engine's state. Nested quantifiers multiply, so a
    /// string is at most 1 MiB (1048576 bytes) long: one that would be longer, or that would take more
    /// than 16 times as many steps to make (a step makes one character or copies one reference), gives
    /// the empty string instead. Never throws for a pattern.
    virtual std::string RandString(std::mt19937_64& engine) = 0;
};

class QZ_API ICSDataRegularExpressionStringFactory : public ICSFactory {
public:
    virtual ICSDataRegularExpressionString* createCSDataRegularExpressionString() = 0;
};

class QZ_API CSDataRegularExpressionStringFactory : public QZ::CSBoundFactory<ICSDataRegularExpressionStringFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSDataRegularExpressionString* createCSDataRegularExpressionString() override;
};
