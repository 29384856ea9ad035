#pragma once

#include <qz/core/api.h>

/// Applies `X` to the name of each of the forty services, in the order of the application factory's
/// operations. For `FileService` there are `ICSFileServiceFactory`, `CSFileServiceFactory` and
/// `obtainCSFileServiceFactory`.
#define QZ_FOR_EACH_SERVICE(X)              \
    X(ArchiveService)                       \
    X(DataConverter)                        \
    X(DataRegularExpressionString)          \
    X(DateTimeService)                      \
    X(DiffMatchPatch)                       \
    X(ErrorCenter)                          \
    X(EventLogger)                          \
    X(FileService)                          \
    X(FileStream)                           \
    X(FlowController)                       \
    X(HTTP)                                 \
    X(HTTPPoolCenter)                       \
    X(HTTPServer)                           \
    X(JsonCenter)                           \
    X(JsonForwardCompatibleSaveLoad)        \
    X(JsonForwardCompatibleSaveLoadHandler) \
    X(JsonForwardCompatibleSaveLoadHelper)  \
    X(JsonReaderEventHandler)               \
    X(JsonSchemaValidator)                  \
    X(JsonService)                          \
    X(JsonWriter)                           \
    X(KeyValueStore)                        \
    X(MailSender)                           \
    X(NotificationCenter)                   \
    X(ParquetService)                       \
    X(RestAction)                           \
    X(SecurityCenter)                       \
    X(SocketService)                        \
    X(SyncCondition)                        \
    X(SyncLockCenter)                       \
    X(SyncLock)                             \
    X(SystemInfoService)                    \
    X(ThreadCenter)                         \
    X(Thread)                               \
    X(ThreadHelper)                         \
    X(ToolCenter)                           \
    X(ToolExecutor)                         \
    X(UserDefinedFilePathAccessCenter)      \
    X(XmlReaderEventHandler)                \
    X(XmlService)

#define QZ_DECLARE_FACTORY(Service) class ICS##Service##Factory;
QZ_FOR_EACH_SERVICE(QZ_DECLARE_FACTORY)
#undef QZ_DECLARE_FACTORY

namespace QZ {

/// The one road to every service: ask for the service's factory, then ask that to `create` a new
/// object, which the caller deletes, or to `obtain` the shared one, which nobody deletes.
///
/// The library's factories live until the process ends. Any thread may call any operation.
class QZ_API ICSAppFactory {
public:
    virtual ~ICSAppFactory() = default;

    virtual ICSArchiveServiceFactory* obtainCSArchiveServiceFactory() = 0;
    virtual ICSDataConverterFactory* obtainCSDataConverterFactory() = 0;
    virtual ICSDataRegularExpressionStringFactory* obtainCSDataRegularExpressionStringFactory() = 0;
    virtual ICSDateTimeServiceFactory* obtainCSDateTimeServiceFactory() = 0;
    virtual ICSDiffMatchPatchFactory* obtainCSDiffMatchPatchFactory() = 0;
    virtual ICSErrorCenterFactory* obtainCSErrorCenterFactory() = 0;
    virtual ICSEventLoggerFactory* obtainCSEventLoggerFactory() = 0;
    virtual ICSFileServiceFactory* obtainCSFileServiceFactory() = 0;
    virtual ICSFileStreamFactory* obtainCSFileStreamFactory() = 0;
    virtual ICSFlowControllerFactory* obtainCSFlowControllerFactory() = 0;
    virtual ICSHTTPFactory* obtainCSHTTPFactory() = 0;
    virtual ICSHTTPPoolCenterFactory* obtainCSHTTPPoolCenterFactory() = 0;
    virtual ICSHTTPServerFactory* obtainCSHTTPServerFactory() = 0;
    virtual ICSJsonCenterFactory* obtainCSJsonCenterFactory() = 0;
    virtual ICSJsonForwardCompatibleSaveLoadFactory* obtainCSJsonForwardCompatibleSaveLoadFactory() = 0;
    virtual ICSJsonForwardCompatibleSaveLoadHandlerFactory* obtainCSJsonForwardCompatibleSaveLoadHandlerFactory() = 0;
    virtual ICSJsonForwardCompatibleSaveLoadHelperFactory* obtainCSJsonForwardCompatibleSaveLoadHelperFactory() = 0;
    virtual ICSJsonReaderEventHandlerFactory* obtainCSJsonReaderEventHandlerFactory() = 0;
    virtual ICSJsonSchemaValidatorFactory* obtainCSJsonSchemaValidatorFactory() = 0;
    virtual ICSJsonServiceFactory* obtainCSJsonServiceFactory() = 0;
    virtual ICSJsonWriterFactory* obtainCSJsonWriterFactory() = 0;
    virtual ICSKeyValueStoreFactory* obtainCSKeyValueStoreFactory() = 0;
    virtual ICSMailSenderFactory* obtainCSMailSenderFactory() = 0;
    virtual ICSNotificationCenterFactory* obtainCSNotificationCenterFactory() = 0;
    virtual ICSParquetServiceFactory* obtainCSParquetServiceFactory() = 0;
    virtual ICSRestActionFactory* obtainCSRestActionFactory() = 0;
    virtual ICSSecurityCenterFactory* obtainCSSecurityCenterFactory() = 0;
    virtual ICSSocketServiceFactory* obtainCSSocketServiceFactory() = 0;
    virtual ICSSyncConditionFactory* obtainCSSyncConditionFactory() = 0;
    virtual ICSSyncLockCenterFactory* obtainCSSyncLockCenterFactory() = 0;
    virtual ICSSyncLockFactory* obtainCSSyncLockFactory() = 0;
    virtual ICSSystemInfoServiceFactory* obtainCSSystemInfoServiceFactory() = 0;
    virtual ICSThreadCenterFactory* obtainCSThreadCenterFactory() = 0;
    virtual ICSThreadFactory* obtainCSThreadFactory() = 0;
    virtual ICSThreadHelperFactory* obtainCSThreadHelperFactory() = 0;
    virtual ICSToolCenterFactory* obtainCSToolCenterFactory() = 0;
    virtual ICSToolExecutorFactory* obtainCSToolExecutorFactory() = 0;
    virtual ICSUserDefinedFilePathAccessCenterFactory* obtainCSUserDefinedFilePathAccessCenterFactory() = 0;
    virtual ICSXmlReaderEventHandlerFactory* obtainCSXmlReaderEventHandlerFactory() = 0;
    virtual ICSXmlServiceFactory* obtainCSXmlServiceFactory() = 0;
};

/// The current application factory. Never null: the first call makes one, safely from any number
/// of threads, and later calls take no lock.
QZ_API ICSAppFactory* obtainAppFactory();

/// Makes `factory` the current application factory; null goes back to the library's own. The caller
/// keeps it, and keeps it alive while the library is in use.
///
/// The host and the free functions, `qzLog` among them, see the new factory. Services go on taking
/// their collaborators from the factory core that made them.
QZ_API void setAppFactory(ICSAppFactory* factory);

}  // namespace QZ
