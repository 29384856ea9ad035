#include <cmath>
#include <limits>
#include <utility>

#include <qz/core/libqz_log.h>
#include <qz/core/libqz_tools_number.h>
#include <qz/core/libqz_tools_text.h>
#include <qz/persistence/ics_json_forward_compatible_save_load_helper.h>

#include "core/constants.h"

namespace {

/// The numbers of a version of digits and dots alone, as `qzSplitIntegerList` reads them, without
/// building a stream: versions are compared for every block of every document.
std::vector<unsigned int> numbersOf(const std::string& version) {
    // The meta element's version, which every sort of a document's elements meets.
    if (version.empty()) return {};
    std::vector<unsigned int> numbers;
    numbers.reserve(3);  // The most that compare as numbers.
    unsigned int number = 0;
    size_t digits = 0;
    for (const char character : version) {
        if (character == '.' && digits > 0) {
            numbers.push_back(std::exchange(number, 0));
            digits = 0;
        } else if (character >= '0' && character <= '9' && digits < 9) {
            number = number * 10 + static_cast<unsigned int>(character - '0');
            ++digits;
        } else {
            return qzSplitIntegerList(version, '.');
        }
    }
    if (digits == 0) return qzSplitIntegerList(version, '.');
    numbers.push_back(number);
    return numbers;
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
        if (left.size() != right.size() || left.size() < 2 || left.size() > 3) {
            return qzCompareStringsLogical(first.c_str(), second.c_str());
        }
        if (left == right) return 0;
        return left < right ? -1 : 1;
    }
};

}  // namespace

ICSJsonForwardCompatibleSaveLoadHelper* CSJsonForwardCompatibleSaveLoadHelperFactory::create() {
    return new CSJsonForwardCompatibleSaveLoadHelper;
}
