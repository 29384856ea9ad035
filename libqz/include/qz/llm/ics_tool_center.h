#pragma once

#include <qz/core/ics_factory.h>

/// Has no operations: the library keeps no register of tools, which is the host's business.
class QZ_API ICSToolCenter {
public:
    virtual ~ICSToolCenter() = default;
};

class QZ_API ICSToolCenterFactory : public ICSFactory {
public:
    virtual ICSToolCenter* create() = 0;
    virtual ICSToolCenter* obtain() = 0;
};

class QZ_API CSToolCenterFactory : public QZ::CSSingleInstanceFactory<ICSToolCenterFactory, ICSToolCenter> {
public:
    using CSSingleInstanceFactory::CSSingleInstanceFactory;

    ICSToolCenter* create() override;
    ICSToolCenter* obtain() override;
};
