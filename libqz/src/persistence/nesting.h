#pragma once

#include <cstddef>

namespace persistence {

/// One more level of a walk over a tree, for as long as it lives.
class Nesting {
public:
    Nesting(size_t& depth, size_t limit) : depth_(++depth), limit_(limit) {}
    ~Nesting() { --depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

    bool isTooDeep() const { return depth_ > limit_; }

private:
    size_t& depth_;
    const size_t limit_;
};

}  // namespace persistence
