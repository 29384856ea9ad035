#include <unordered_map>
#include <vector>

#include <qz/concurrency/ics_notification_center.h>

#include "core/locks.h"

namespace {

class CSObserver final : public ICSObserver {
public:
    explicit CSObserver(ICSNotificationCenter& center) : center_(center) {}
    ~CSObserver() override { center_.removeObserver(this); }

private:
    ICSNotificationCenter& center_;
};

class CSNotificationCenter final : public ICSNotificationCenter {
public:
    using Function = std::function<void(std::string, void*, void*)>;

    explicit CSNotificationCenter(QZ::ICSAppFactory* app) : mutex_(makeMutex(app)) {}

    ICSObserver* createObserver(std::string name, void* sender, Function function) override {
        // Refused here, since calling it would throw at every poster of the name.
        if (!function) return nullptr;
        auto observer = std::make_unique<CSObserver>(*this);
        const ScopedLock lock(*mutex_);
        subscriptions_[std::move(name)].push_back({observer.get(), sender, std::move(function)});
        return observer.release();
    }

    void removeObserver(ICSObserver* observer) override {
        const ScopedLock lock(*mutex_);
        for (auto& [name, subscriptions] : subscriptions_) {
            std::erase_if(subscriptions, [&](const Subscription& entry) { return entry.observer == observer; });
        }
        std::erase_if(subscriptions_, [](const auto& named) { return named.second.empty(); });
    }

    void postNotification(std::string name, void* sender, void* info) override {
        const ScopedLock lock(*mutex_);
        const auto found = subscriptions_.find(name);
        if (found == subscriptions_.end()) return;

        for (const Subscription& entry : found->second) {
            if (!entry.sender || entry.sender == sender) entry.function(name, sender, info);
        }
    }

private:
    struct Subscription {
        ICSObserver* observer;
        void* sender;
        Function function;
    };

    const std::unique_ptr<ICSSyncLock> mutex_;
    std::unordered_map<std::string, std::vector<Subscription>> subscriptions_;
};

}  // namespace

ICSNotificationCenter* CSNotificationCenterFactory::createCSNotificationCenter() {
    return new CSNotificationCenter(app_);
}

ICSNotificationCenter* CSNotificationCenterFactory::obtainCSNotificationCenter() {
    return obtainInstance(&ICSNotificationCenterFactory::createCSNotificationCenter);
}
