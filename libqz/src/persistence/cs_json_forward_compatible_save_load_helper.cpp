/*
 * Compares version strings and stores doubles, including those that a JSON number cannot express.
 * `compareVersions` reads both strings through `numbersOf` and compares them number by number
 * where their forms agree, or else as text. `writeDouble` and `readDouble` are a pair: a key
 * changed in one must change in the other.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <qz/core/libqz_log.h>
#include <qz/core/libqz_tools_number.h>
#include <qz/core/libqz_tools_text.h>
#include <qz/persistence/ics_json_forward_compatible_save_load_helper.h>

#include "core/constants.h"

namespace {

/// The numbers of a version as `qzSplitIntegerList` reads them, of which only as many as compare as
/// numbers are kept: versions are compared for every block of every document, so the common form,
/// digits and dots alone, is read without building a stream or a vector.
struct VersionNumbers {
    static constexpr size_t kKept = 3;  // The most that compare as numbers.
    std::array<unsigned int, kKept> numbers{};
    size_t count = 0;

    void add(unsigned int number) {
        if (count < kKept) numbers[count] = number;
        // The count goes on past `kKept`, so that `compareVersions` can tell a version of four
        // numbers from one of three and not compare it by its first three alone.
        ++count;
    }

    bool operator==(const VersionNumbers& other) const {
        return count == other.count &&
               std::equal(numbers.begin(), numbers.begin() + std::min(count, kKept), other.numbers.begin());
    }
    // This orders by the kept numbers alone, so it is meaningful only for versions of equal count,
    // which `compareVersions` makes sure of first.
    bool operator<(const VersionNumbers& other) const {
        return std::lexicographical_compare(numbers.begin(), numbers.begin() + std::min(count, kKept),
                                            other.numbers.begin(),
                                            other.numbers.begin() + std::min(other.count, kKept));
    }
};

VersionNumbers numbersOf(const std::string& version) {
    VersionNumbers read;
    // The meta element's version, which every sort of a document's elements meets.
    if (version.empty()) return read;
    unsigned int number = 0;
    size_t digits = 0;
    const auto split = [&version] {
        VersionNumbers numbers;
        for (const unsigned int each : qzSplitIntegerList(version, '.')) numbers.add(each);
        return numbers;
    };
    for (const char character : version) {
        // A dot with no digit before it, as in ".1" or "1..2", falls through to `split`. A
        // trailing dot is caught after the loop.
        if (character == '.' && digits > 0) {
            read.add(std::exchange(number, 0));
            // Nine digits reach at most 999999999, which fits 32 bits; a tenth digit sends the
            // whole version to `split` instead of overflowing.
            digits = 0;
        } else if (character >= '0' && character <= '9' && digits < 9) {
            number = number * 10 + static_cast<unsigned int>(character - '0');
            ++digits;
        } else {
            return split();
        }
    }
    if (digits == 0) return split();
    read.add(number);
    return read;
}

class CSJsonForwardCompatibleSaveLoadHelper final : public ICSJsonForwardCompatibleSaveLoadHelper {
public:
    std::vector<std::string> obtainReusableJsonSchemas() override {
        return {std::string(keywords::kBuiltInDefinitions)};
    }

    void writeDouble(double value, ICOJsonValue* json) override {
        qzAssert(json != nullptr);
        if (!json) return;
        json->writeObject();
        // JSON has no number for NaN or the infinities, so each becomes a flag under a key of its
        // own, and `Value` is written for finite numbers alone.
        if (std::isnan(value))
            json->writeBool("IsNan", true);
        else if (std::isinf(value))
            json->writeBool(value > 0 ? "IsInf" : "IsNegativeInf", true);
        else
            json->writeDouble("Value", value);
    }

    double readDouble(ICOJsonValue* json) override {
        using Limits = std::numeric_limits<double>;
        qzAssert(json != nullptr);
        if (!json) return 0.0;
        if (json->obtainBool("IsNan", false)) return Limits::quiet_NaN();
        if (json->obtainBool("IsInf", false)) return Limits::infinity();
        if (json->obtainBool("IsNegativeInf", false)) return -Limits::infinity();
        return json->obtainDouble("Value", 0.0);
    }

    int compareVersions(const std::string& first, const std::string& second) override {
        if (first == second) return 0;
        const auto left = numbersOf(first);
        const auto right = numbersOf(second);
        // Only versions with the same count, two or three, compare as numbers: "1.2" against
        // "1.10" compares 2 with 10 and gives -1. "1.2" against "1.2.0", or a lone "7", goes to
        // the text comparison.
        if (left.count != right.count || left.count < 2 || left.count > VersionNumbers::kKept) {
            return qzCompareStringsLogical(first.c_str(), second.c_str());
        }
        // Different texts can still be equal here, as "1.02" and "1.2" are.
        if (left == right) return 0;
        return left < right ? -1 : 1;
    }
};

}  // namespace

ICSJsonForwardCompatibleSaveLoadHelper* CSJsonForwardCompatibleSaveLoadHelperFactory::create() {
    return new CSJsonForwardCompatibleSaveLoadHelper;
}
