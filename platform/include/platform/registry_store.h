// The registry stand-in: keys and values under the local-machine and current-user roots,
// kept in a store of our own under the per-user root (places::registryStore()). Key paths
// use backslashes as on Windows ("Software\QVN\Refreshon") and are compared without case;
// an empty value name is the key's default value. Values are text, 32-bit integer or
// binary; reading a value as another type than it was written gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class RegistryRoot { LocalMachine, CurrentUser };

class RegistryStore {
public:
    virtual ~RegistryStore() = default;

    virtual bool keyExists(RegistryRoot root, const std::string& key) const = 0;
    virtual std::optional<std::string> readText(RegistryRoot root, const std::string& key,
                                                const std::string& name) const = 0;
    virtual std::optional<int32_t> readInt(RegistryRoot root, const std::string& key,
                                           const std::string& name) const = 0;
    virtual std::optional<std::vector<uint8_t>> readBinary(RegistryRoot root, const std::string& key,
                                                           const std::string& name) const = 0;

    // Writing creates the key when missing; true when the value is stored.
    virtual bool writeText(RegistryRoot root, const std::string& key, const std::string& name,
                           const std::string& value) = 0;
    virtual bool writeInt(RegistryRoot root, const std::string& key, const std::string& name, int32_t value) = 0;
    virtual bool writeBinary(RegistryRoot root, const std::string& key, const std::string& name,
                             const std::vector<uint8_t>& value) = 0;

    virtual bool deleteValue(RegistryRoot root, const std::string& key, const std::string& name) = 0;
    // Deletes the key with its values and subkeys.
    virtual bool deleteKey(RegistryRoot root, const std::string& key) = 0;
};

}  // namespace platform
