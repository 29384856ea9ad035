#include <map>
#include <vector>

#include <qz/core/libqz_log.h>
#include <qz/http/ics_http.h>
#include <qz/http/ics_http_pool_center.h>

#include "core/locks.h"

namespace {

constexpr int32_t kDefaultPoolSize = 8;

/// One owner's sessions. The last to be released is lent first, since its connection is the freshest.
struct STHTTPPool {
    bool canLend() const { return !idle.empty() || all.size() < size; }

    size_t size;
    std::vector<std::unique_ptr<CMHTTPSession>> all = {};
    std::vector<CMHTTPSession*> idle = {};
};

class CSHTTPPoolCenter final : public ICSHTTPPoolCenter {
public:
    explicit CSHTTPPoolCenter(QZ::ICSAppFactory* app) : app_(app), changed_(makeCondition(app)) {}

    void initialize(int32_t defaultPoolSize, CMHTTPSessionSharedData* sharedData) override {
        const ConditionLock lock(*changed_);
        defaultPoolSize_ = defaultPoolSize > 0 ? defaultPoolSize : kDefaultPoolSize;
        sharedData_ = sharedData;
    }

    void initialize(int32_t defaultPoolSize) override {
        const ConditionLock lock(*changed_);
        if (!ownSharedData_) ownSharedData_.reset(app_->obtainCSHTTPFactory()->createHTTPSessionSharedData());
        initialize(defaultPoolSize, ownSharedData_.get());
    }

    void finalize() override {
        const ConditionLock lock(*changed_);
        loans_.clear();
        pools_.clear();
        sharedData_ = nullptr;
        ownSharedData_.reset();
        lock.broadcast();
    }

    void initHTTPSessionPool(void* owner) override { initHTTPSessionPool(owner, 0); }

    void initHTTPSessionPool(void* owner, int32_t poolSize) override {
        const ConditionLock lock(*changed_);
        poolOf(owner, poolSize);
    }

    CMHTTPSession* acquireHTTPSession(void* owner) override {
        CMHTTPSession* session = lend(owner);
        if (!session) qzLogCritical("http_pool_center:acquire_http_session");
        return session;
    }

    void releaseHTTPSession(CMHTTPSession* session) override {
        const ConditionLock lock(*changed_);
        const auto loan = loans_.extract(session);
        if (!loan) return;
        poolOf(loan.mapped()).idle.push_back(session);
        lock.broadcast();
    }

    void finalizeHTTPSessionPool(void* owner) override {
        // Declared before the lock, so that the connections are closed outside it.
        decltype(pools_)::node_type pool;
        const ConditionLock lock(*changed_);
        std::erase_if(loans_, [&](const auto& loan) { return loan.second == owner; });
        pool = pools_.extract(owner);
        lock.broadcast();
    }

private:
    STHTTPPool& poolOf(void* owner, int32_t size = 0) {
        return pools_.try_emplace(owner, STHTTPPool{static_cast<size_t>(size > 0 ? size : defaultPoolSize_)})
            .first->second;
    }

    CMHTTPSession* lend(void* owner) {
        const ConditionLock lock(*changed_);
        lock.waitUntil([&] { return poolOf(owner).canLend(); });

        STHTTPPool& pool = poolOf(owner);
        if (pool.idle.empty()) {
            if (!sharedData_) return nullptr;
            pool.idle.push_back(
                pool.all.emplace_back(app_->obtainCSHTTPFactory()->createHTTPSession(sharedData_)).get());
        }
        CMHTTPSession* session = pool.idle.back();
        pool.idle.pop_back();
        loans_[session] = owner;
        return session;
    }

    QZ::ICSAppFactory* const app_;
    const std::unique_ptr<ICSSyncCondition> changed_;  ///< Also guards all that follows.
    int32_t defaultPoolSize_ = kDefaultPoolSize;
    std::unique_ptr<CMHTTPSessionSharedData> ownSharedData_;
    CMHTTPSessionSharedData* sharedData_ = nullptr;
    std::map<void*, STHTTPPool> pools_;
    std::map<CMHTTPSession*, void*> loans_;  ///< The owner of each session in use.
};

}  // namespace

ICSHTTPPoolCenter* CSHTTPPoolCenterFactory::create() {
    return new CSHTTPPoolCenter(app_);
}

ICSHTTPPoolCenter* CSHTTPPoolCenterFactory::obtain() {
    return obtainInstance(&ICSHTTPPoolCenterFactory::create);
}
