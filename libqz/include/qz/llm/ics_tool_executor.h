#pragma once

#include <qz/core/ics_factory.h>

/// Has no operations: the library never runs a tool, which is the host's business.
class QZ_API ICSToolExecutor {
public:
    virtual ~ICSToolExecutor() = default;
};

class QZ_API ICSToolExecutorFactory : public ICSFactory {
public:
    virtual ICSToolExecutor* create() = 0;
};

class QZ_API CSToolExecutorFactory : public QZ::CSBoundFactory<ICSToolExecutorFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSToolExecutor* create() override;
};
