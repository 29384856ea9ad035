#include <limits>
#include <map>

#include <qz/core/ics_error_center.h>

#include "core/locks.h"

namespace {

using QZ::ErrorCenter::ErrorSeverity;

class CSErrorCenter final : public ICSErrorCenter {
public:
    explicit CSErrorCenter(QZ::ICSAppFactory* app) : mutex_(makeMutex(app)) {}

    int registerError(std::string code, std::string message, std::any payload, ErrorSeverity severity) override {
        const ScopedLock lock(*mutex_);
        // Should the ids ever run out, they start over rather than reach 0, which means success.
        lastId_ = lastId_ % std::numeric_limits<int>::max() + 1;
        errors_.insert_or_assign(lastId_, STError(std::move(code), std::move(message), std::move(payload), severity));
        return lastId_;
    }

    int registerError(std::string code, std::string message, ErrorSeverity severity) override {
        return registerError(std::move(code), std::move(message), std::any(), severity);
    }

    void updateError(int id, std::function<void(STError&)> update) override {
        if (!update) return;
        const ScopedLock lock(*mutex_);
        const auto found = errors_.find(id);
        if (found == errors_.end()) return;

        // On a copy, so that an update that throws changes nothing.
        STError error = found->second;
        update(error);
        found->second = std::move(error);
    }

    STError retrieveError(int id) override {
        const ScopedLock lock(*mutex_);
        const auto record = errors_.extract(id);
        return record ? std::move(record.mapped()) : STError();
    }

    STError peekError(int id) override {
        const ScopedLock lock(*mutex_);
        const auto found = errors_.find(id);
        return found != errors_.end() ? found->second : STError();
    }

    void discardError(int id) override {
        const ScopedLock lock(*mutex_);
        errors_.erase(id);
    }

private:
    const std::unique_ptr<ICSSyncLock> mutex_;
    std::map<int, STError> errors_;
    int lastId_ = 0;
};

}  // namespace

ICSErrorCenter* CSErrorCenterFactory::createCSErrorCenter() {
    return new CSErrorCenter(app_);
}

ICSErrorCenter* CSErrorCenterFactory::obtainCSErrorCenter() {
    return obtainInstance(&ICSErrorCenterFactory::createCSErrorCenter);
}
