/*
 * Turns the facts gathered about a system into a display name. A name that the facts already carry
 * wins; otherwise the version pair selects the product, and the workstation flag, the edition or
 * the build number tells apart products that share a pair. A pair without an entry becomes plain
 * "Windows", and a service pack is appended last.
 */
#include "system/os_name.h"

using platform::OsFacts;
using platform::WindowsVersion;

namespace {

constexpr char kUnknownProduct[] = "Windows";

bool is(const WindowsVersion& version, unsigned majorNumber, unsigned minorNumber) {
    return version.majorNumber == majorNumber && version.minorNumber == minorNumber;
}

const char* editionName(OsFacts::Edition edition) {
    switch (edition) {
        case OsFacts::Edition::HomeServer: return "Windows Home Server";
        case OsFacts::Edition::ServerR2: return "Windows Server 2003 R2";
        case OsFacts::Edition::MediaCenter: return "Windows XP Media Center Edition";
        case OsFacts::Edition::Starter: return "Windows XP Starter Edition";
        case OsFacts::Edition::TabletPc: return "Windows XP Tablet PC Edition";
        default: return "Windows Server 2003";
    }
}

const char* obtainWindows10FamilyName(const WindowsVersion& version) {
    // Every product in this function reports 10.0, so only the build separates them: workstation
    // build 22631 gives "Windows 11", while 19045 gives "Windows 10".
    if (version.isWorkstation) return version.build >= 22'000 ? "Windows 11" : "Windows 10";
    // The higher bound has to be tested first, because build 20348 would also pass the 17763 test
    // below.
    if (version.build >= 20'344) return "Windows Server 2022";
    return version.build >= 17'763 ? "Windows Server 2019" : "Windows Server 2016";
}

const char* nameByKernel(const WindowsVersion& version) {
    if (is(version, 6, 2)) return version.isWorkstation ? "Windows 8" : "Windows Server 2012";
    if (is(version, 6, 3)) return version.isWorkstation ? "Windows 8.1" : "Windows Server 2012 R2";
    return is(version, 10, 0) ? obtainWindows10FamilyName(version) : kUnknownProduct;
}

const char* productName(const OsFacts& facts) {
    if (!facts.reported) return kUnknownProduct;

    const WindowsVersion& version = *facts.reported;
    if (is(version, 5, 0)) return "Windows 2000";
    if (is(version, 5, 1)) return "Windows XP";
    if (is(version, 5, 2)) {
        // XP x64 shares 5.2 with the 2003 servers, so the edition is consulted only when the
        // system is not a workstation.
        return version.isWorkstation ? "Windows XP Professional x64 Edition" : editionName(facts.edition);
    }
    if (is(version, 6, 0)) return version.isWorkstation ? "Windows Vista" : "Windows Server 2008";
    if (is(version, 6, 1)) return version.isWorkstation ? "Windows 7" : "Windows Server 2008 R2";
    // Later systems report 6.2 to programs that do not declare that they know them.
    return version.majorNumber == 6 && facts.kernel ? nameByKernel(*facts.kernel) : kUnknownProduct;
}

}  // namespace

std::string osNameOf(const OsFacts& facts) {
    if (!facts.name.empty()) return facts.name;
    return productName(facts) + (facts.servicePack.empty() ? "" : " " + facts.servicePack);
}
