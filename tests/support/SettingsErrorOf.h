#pragma once

#include <functional>
#include <optional>
#include <string>

#include "settings/Registry.h"

namespace tablitsa::test {

// The message of the SettingsError that `f` raises, or nothing.
inline std::optional<std::string> SettingsErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SettingsError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

}  // namespace tablitsa::test
