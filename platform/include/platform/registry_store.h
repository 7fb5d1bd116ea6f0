// The registry stand-in: keys and values under the local-machine and current-user roots,
// kept in a store of our own under the per-user root (core::places::registryStore()). Key paths
// use backslashes as on Windows ("Software\QVN\Refreshon") and are compared without case;
// an empty value name is the key's default value. Values are text, 32-bit integer or
// binary; reading a value as another type than it was written gives nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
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

// The values of one root: key (lower case) -> value name (lower case) -> value.
struct RegistryValue {
    enum class Type : char { Text = 's', Int = 'i', Binary = 'b' };
    Type type = Type::Text;
    std::string name;                 // as first written
    std::vector<uint8_t> data;        // text bytes, 4 little-endian bytes, or the binary
};
struct RegistryKey {
    std::string path;                 // as first written, normalised backslashes
    std::map<std::string, RegistryValue> values;
};
using RegistryTree = std::map<std::string, RegistryKey>;

// Shared logic of the stores over a tree per root; the stores differ only in where the
// trees live.
class TreeRegistryStore : public RegistryStore {
public:
    bool keyExists(RegistryRoot root, const std::string& key) const override;
    std::optional<std::string> readText(RegistryRoot root, const std::string& key,
                                        const std::string& name) const override;
    std::optional<int32_t> readInt(RegistryRoot root, const std::string& key, const std::string& name) const override;
    std::optional<std::vector<uint8_t>> readBinary(RegistryRoot root, const std::string& key,
                                                   const std::string& name) const override;
    bool writeText(RegistryRoot root, const std::string& key, const std::string& name,
                   const std::string& value) override;
    bool writeInt(RegistryRoot root, const std::string& key, const std::string& name, int32_t value) override;
    bool writeBinary(RegistryRoot root, const std::string& key, const std::string& name,
                     const std::vector<uint8_t>& value) override;
    bool deleteValue(RegistryRoot root, const std::string& key, const std::string& name) override;
    bool deleteKey(RegistryRoot root, const std::string& key) override;

    // The form keys are compared in: lower case, '/' taken as a backslash, single
    // backslashes, none at either end.
    static std::string normalise(const std::string& key);

protected:
    virtual std::optional<RegistryTree> load(RegistryRoot root) const = 0;
    virtual bool save(RegistryRoot root, const RegistryTree& tree) = 0;

private:
    std::optional<RegistryValue> value(RegistryRoot root, const std::string& key, const std::string& name,
                                       RegistryValue::Type type) const;
    bool write(RegistryRoot root, const std::string& key, const std::string& name, RegistryValue::Type type,
               std::vector<uint8_t> data);
};

// The real store: one file per root ("HKLM.reg", "HKCU.reg") in the store folder, read on
// every call and replaced whole (new file, flushed, renamed) on every change, so several
// programs share it. A damaged file reads as empty and is not overwritten by reads.
class FileRegistryStore final : public TreeRegistryStore {
public:
    explicit FileRegistryStore(std::filesystem::path folder);
    const std::filesystem::path& folder() const { return folder_; }

protected:
    std::optional<RegistryTree> load(RegistryRoot root) const override;
    bool save(RegistryRoot root, const RegistryTree& tree) override;

private:
    std::filesystem::path file(RegistryRoot root) const;
    std::filesystem::path folder_;
};

// The test double: the same rules, kept in memory.
class MemoryRegistryStore final : public TreeRegistryStore {
protected:
    std::optional<RegistryTree> load(RegistryRoot root) const override;
    bool save(RegistryRoot root, const RegistryTree& tree) override;

private:
    std::map<RegistryRoot, RegistryTree> trees_;
};

}  // namespace platform
