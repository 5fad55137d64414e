#include "platform/registry.h"
std::unique_ptr<RegistryKey> RegistryKey::CreateSubKey(const std::string&) { throw RegistryError("Unable to create registry key"); }
RegistryKey::~RegistryKey() = default;
RegistryValue RegistryKey::GetValue(const std::string&, const RegistryValue& d) { return d; }
void RegistryKey::SetValue(const std::string&, const RegistryValue&) { throw RegistryError("Unable to set registry value"); }
void RegistryKey::Close() {}
