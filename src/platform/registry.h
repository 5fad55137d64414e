// SPDX-License-Identifier: MIT
#pragma once
// The settings key of the current user, kept as a file in the registry's text export format at
// $XDG_CONFIG_HOME/fotocull/settings.reg (~/.config when unset). Values keep their types: a value
// of another type counts as missing. Every write replaces the file atomically. GUI thread only.
#include <cstdint>
#include <filesystem>
#include <map>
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
    // missing. Raises RegistryError("Unable to create registry key") when that fails, and also
    // when the file exists but cannot be read or is not a registry file of this key (so a
    // damaged file is never written over).
    static std::unique_ptr<RegistryKey> CreateSubKey(const std::string& name);
    virtual ~RegistryKey();

    // The stored value with its type, or defaultValue when there is none of that name (or it
    // has a type outside RegistryValue). Raises RegistryError("Unable to get registry value")
    // on any other failure.
    RegistryValue GetValue(const std::string& name, const RegistryValue& defaultValue);
    // Raises RegistryError("Unable to set registry value") when the value cannot be written,
    // e.g. a string holding a line break, which the file format cannot carry.
    void SetValue(const std::string& name, const RegistryValue& value);
    void Close();

    // Where the settings live: $XDG_CONFIG_HOME/fotocull/settings.reg, ~/.config when unset.
    static std::filesystem::path FilePath();

    // A value as the file holds it: typed, or the raw data of another registry type.
    struct Stored {
        std::string name;                   // as spelled in the file
        std::optional<RegistryValue> value; // none: another type, kept as raw
        std::string raw;                    // the data after '=' of another type
    };
    // Value names compare without regard to ASCII case, as in the registry.
    struct NameOrder {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using Values = std::map<std::string, Stored, NameOrder>;

private:
    RegistryKey(std::filesystem::path file, std::string section);
    bool Write() const;

    std::filesystem::path file_;
    std::string section_;
    Values values_;
    bool open_ = true;
};

// The file's text for one key and its values; Parse answers false when text is not such a file.
std::string FormatRegistryFile(const std::string& section, const RegistryKey::Values& values);
bool ParseRegistryFile(const std::string& text, const std::string& section,
                       RegistryKey::Values& values);
