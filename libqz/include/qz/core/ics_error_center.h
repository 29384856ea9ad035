#pragma once

#include <any>
#include <functional>
#include <string>
#include <utility>

#include <qz/core/ics_factory.h>

namespace QZ::ErrorCenter {

/// Stored, never interpreted. The library registers `Normal`; a host may use any other number.
enum class ErrorSeverity : int { Normal = 0 };

}  // namespace QZ::ErrorCenter

struct QZ_API STError {
    STError() = default;
    STError(std::string errorCode, std::string errorMessage, std::any errorPayload,
            QZ::ErrorCenter::ErrorSeverity errorSeverity)
        : code(std::move(errorCode)),
          message(std::move(errorMessage)),
          payload(std::move(errorPayload)),
          severity(errorSeverity) {}

    std::string code;  ///< A number such as "9006", a domain such as "QZErrorHTTP", or empty.
    std::string message;
    std::any payload;
    QZ::ErrorCenter::ErrorSeverity severity = QZ::ErrorCenter::ErrorSeverity::Normal;
};

/// Keeps failures under the ids that fallible operations return; 0 is success and never an id.
///
/// A record stays until it is retrieved or discarded, so whoever receives an id does one or the
/// other. An unknown id is no error: it reads as an empty record. Any thread may call any operation.
class QZ_API ICSErrorCenter {
public:
    virtual ~ICSErrorCenter() = default;

    /// Returns the new id. Ids count up from 1.
    virtual int registerError(std::string code, std::string message, std::any payload,
                              QZ::ErrorCenter::ErrorSeverity severity) = 0;
    virtual int registerError(std::string code, std::string message, QZ::ErrorCenter::ErrorSeverity severity) = 0;

    /// Lets `update` change the record. It runs under the center's lock, and must not call the center.
    /// Should it fault on a thread of the library, the fault is reported and the record stays as it was;
    /// the lock is released, and the center goes on.
    virtual void updateError(int id, std::function<void(STError&)> update) = 0;

    /// Returns the record and forgets it.
    virtual STError retrieveError(int id) = 0;

    /// Returns a copy and keeps the record.
    virtual STError peekError(int id) = 0;

    virtual void discardError(int id) = 0;
};

class QZ_API ICSErrorCenterFactory : public ICSFactory {
public:
    virtual ICSErrorCenter* createCSErrorCenter() = 0;
    virtual ICSErrorCenter* obtainCSErrorCenter() = 0;
};

class QZ_API CSErrorCenterFactory : public QZ::CSSingleInstanceFactory<ICSErrorCenterFactory, ICSErrorCenter> {
public:
    using CSSingleInstanceFactory::CSSingleInstanceFactory;

    ICSErrorCenter* createCSErrorCenter() override;
    ICSErrorCenter* obtainCSErrorCenter() override;
};
