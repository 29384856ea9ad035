#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

/// A hardware fault, such as an access violation or a division by zero.
struct Fault {
    uint32_t code;                  ///< The Windows exception code.
    uintptr_t address;              ///< Of the faulting instruction.
    std::vector<uintptr_t> frames;  ///< At most 30 program counters, from `address` outwards.
};

/// Runs `work`, which must not throw, and returns the fault that ended it, if one did. Calls may nest.
///
/// After a fault the frames of `work` are abandoned: their destructors never run. A fault outside
/// any such call goes to the handler that the process had before the first one. When the library is
/// unloaded, that handler is in place again, unless another was installed over this layer's.
std::optional<Fault> runCatchingFaults(const std::function<void()>& work);

}  // namespace platform
