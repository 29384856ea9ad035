#pragma once

#include <memory>

#include <qz/qz.h>

/// Raises the member "count" of a file `times` times, each under a hold of its own.
inline bool increment(const std::string& path, int times) {
    ICSJsonCenter* center = QZ::obtainAppFactory()->obtainCSJsonCenterFactory()->obtainCSJsonCenter();
    for (int i = 0; i < times; ++i) {
        COJson* json = nullptr;
        const int error = center->open(path, &json);
        const std::unique_ptr<COJson> owner(json);
        json->writeInt("count", json->obtainInt("count", 0) + 1);
        const bool isSaved = !error && !center->save(json, path, true);
        center->close(path);
        if (!isSaved) return false;
    }
    return true;
}
