/*
 * Fetches the font service through the application factory on each call and forwards to it;
 * registration reduces the outcome to a bool through succeeded, while the query returns the
 * service's list as it is.
 */
#include <qz/system/ics_system_info_service.h>
#include <qz/system/libqz_tools_font.h>

#include "core/errors.h"

bool qzRegisterApplicationFont(const std::string& family, const std::string& text, bool flag, const std::string& path) {
    QZ::ICSAppFactory* app = QZ::obtainAppFactory();
    ICSSystemInfoService* system = app->obtainCSSystemInfoServiceFactory()->obtain();
    return succeeded(app, system->registerApplicationFontResource(family, text, flag, path));
}

std::vector<ICSSystemInfoService::FontInfo> qzObtainApplicationFontFamilyInfo(const std::string& family) {
    return QZ::obtainAppFactory()->obtainCSSystemInfoServiceFactory()->obtain()->obtainApplicationFontFamilyInfo(
        family);
}
