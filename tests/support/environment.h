/*
 * Keeps the variable's old value, sets the new one, and on destruction puts the old one back, or
 * unsets the variable if there was none.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace test {

/// Gives an environment variable another value while the object lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* previous = std::getenv(name)) previous_ = previous;
        setenv(name, value.c_str(), 1);
    }

    ~ScopedVariable() { previous_ ? setenv(name_, previous_->c_str(), 1) : unsetenv(name_); }

    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object.
    const char* name_;
    std::optional<std::string> previous_;
};

}  // namespace test
