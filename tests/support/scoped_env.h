// Environment variables set or unset for a test's lifetime, put back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Set saves the variable's previous value, or its absence, before changing it, and the destructor
// replays those saves to undo the changes. The environment belongs to the whole process, so every
// thread sees them.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        // Newest first, so a variable set twice, from A to B to C, goes back through B to A.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) Apply(it->first, it->second);
    }

    // nullptr unsets.
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // Copied before Apply, as setenv or unsetenv may invalidate getenv's pointer.
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        Apply(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

private:
    static void Apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};
