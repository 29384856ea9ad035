#include <iterator>
#include <list>
#include <unordered_map>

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
        auto& [key, subscriptions] = *subscriptions_.try_emplace(std::move(name)).first;
        subscriptions.push_back({observer.get(), sender, std::move(function)});
        places_.emplace(observer.get(), Place{&key, std::prev(subscriptions.end())});
        return observer.release();
    }

    // Each observer has one subscription, found through its place: ending many costs no scan of the others.
    void removeObserver(ICSObserver* observer) override {
        const ScopedLock lock(*mutex_);
        const auto place = places_.find(observer);
        if (place == places_.end()) return;

        const auto named = subscriptions_.find(*place->second.name);
        named->second.erase(place->second.entry);
        places_.erase(place);
        if (named->second.empty()) subscriptions_.erase(named);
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
    using Subscriptions = std::list<Subscription>;  ///< In the order subscribed.

    /// Where an observer's subscription is. A key of the map below stays where it is until erased.
    struct Place {
        const std::string* name;
        Subscriptions::iterator entry;
    };

    const std::unique_ptr<ICSSyncLock> mutex_;
    std::unordered_map<std::string, Subscriptions> subscriptions_;
    std::unordered_map<const ICSObserver*, Place> places_;
};

}  // namespace

ICSNotificationCenter* CSNotificationCenterFactory::createCSNotificationCenter() {
    return new CSNotificationCenter(app_);
}

ICSNotificationCenter* CSNotificationCenterFactory::obtainCSNotificationCenter() {
    return obtainInstance(&ICSNotificationCenterFactory::createCSNotificationCenter);
}
