#include <qz/llm/ics_tool_center.h>
#include <qz/llm/ics_tool_executor.h>

namespace {

class CSToolCenter final : public ICSToolCenter {};
class CSToolExecutor final : public ICSToolExecutor {};

}  // namespace

ICSToolCenter* CSToolCenterFactory::create() {
    return new CSToolCenter();
}

ICSToolCenter* CSToolCenterFactory::obtain() {
    return obtainInstance(&ICSToolCenterFactory::create);
}

ICSToolExecutor* CSToolExecutorFactory::create() {
    return new CSToolExecutor();
}
