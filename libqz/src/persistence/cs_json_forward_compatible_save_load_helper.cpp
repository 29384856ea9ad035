#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include <qz/core/libqz_log.h>
#include <qz/core/libqz_tools_number.h>
#include <qz/core/libqz_tools_text.h>
#include <qz/persistence/ics_json_forward_compatible_save_load_helper.h>

#include "core/constants.h"

namespace {

/// The numbers of a version as `qzSplitIntegerList` reads them. Those of a version of digits and dots
/// alone, as nearly every version is, are read in place, without building a stream or a vector:
/// versions are compared for every block of every document.
class VersionNumbers {
public:
    explicit VersionNumbers(const std::string& version) {
        // The meta element's version, which every sort of a document's elements meets.
        if (version.empty()) return;
        unsigned int number = 0;
        size_t digits = 0;
        for (const char character : version) {
            if (character == '.' && digits > 0) {
                add(std::exchange(number, 0));
                digits = 0;
            } else if (character >= '0' && character <= '9' && digits < 9) {
                number = number * 10 + static_cast<unsigned int>(character - '0');
                ++digits;
            } else {
                spill(version);
                return;
            }
        }
        if (digits == 0) {
            spill(version);
            return;
        }
        add(number);
    }

    size_t size() const { return isSpilled_ ? spilled_.size() : count_; }
    /// All of them when there are no more than the three kept in place.
    std::span<const unsigned int> numbers() const {
        return isSpilled_ ? std::span<const unsigned int>(spilled_)
                          : std::span(inPlace_).first(std::min(count_, kInPlace));
    }

private:
    static constexpr size_t kInPlace = 3;  // The most that compare as numbers.

    void add(unsigned int number) {
        if (count_ < kInPlace) inPlace_[count_] = number;
        ++count_;
    }
    void spill(const std::string& version) {
        spilled_ = qzSplitIntegerList(version, '.');
        isSpilled_ = true;
    }

    std::array<unsigned int, kInPlace> inPlace_{};
    size_t count_ = 0;
    std::vector<unsigned int> spilled_;
    bool isSpilled_ = false;
};

class CSJsonForwardCompatibleSaveLoadHelper final : public ICSJsonForwardCompatibleSaveLoadHelper {
public:
    std::vector<std::string> obtainReusableJsonSchemas() override {
        return {std::string(keywords::kBuiltInDefinitions)};
    }

    void writeDouble(double value, ICOJsonValue* json) override {
        qzAssert(json != nullptr);
        if (!json) return;
        json->writeObject();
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
        const VersionNumbers left(first);
        const VersionNumbers right(second);
        if (left.size() != right.size() || left.size() < 2 || left.size() > 3) {
            return qzCompareStringsLogical(first.c_str(), second.c_str());
        }
        if (std::ranges::equal(left.numbers(), right.numbers())) return 0;
        return std::ranges::lexicographical_compare(left.numbers(), right.numbers()) ? -1 : 1;
    }
};

}  // namespace

ICSJsonForwardCompatibleSaveLoadHelper* CSJsonForwardCompatibleSaveLoadHelperFactory::create() {
    return new CSJsonForwardCompatibleSaveLoadHelper;
}
