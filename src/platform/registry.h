// SPDX-License-Identifier: MIT
#pragma once
// The settings key of the current user, kept as a file in the registry's text export format at
// $XDG_CONFIG_HOME/fotocull/settings.reg (~/.config when unset). Values keep their types: a value
// of another type counts as missing. Every write replaces the file atomically.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using RegistryValue = std::variant<std::string, uint32_t>;

class RegistryKey {
public:
    // Opens the key (e.g. "Software\\fotocull") under the current user, creating it when
    // missing. Raises RegistryError("Unable to create registry key") when that fails.
    static std::unique_ptr<RegistryKey> CreateSubKey(const std::string& name);
    virtual ~RegistryKey();

    // The stored value with its type, or defaultValue when there is none of that name. Raises
    // RegistryError("Unable to get registry value") on any other failure.
    RegistryValue GetValue(const std::string& name, const RegistryValue& defaultValue);
    // Raises RegistryError("Unable to set registry value") when the value cannot be written.
    void SetValue(const std::string& name, const RegistryValue& value);
    void Close();
};
