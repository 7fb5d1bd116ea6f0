// A driver port that records every call and plays a small driver: devices that hold an
// image answer their query, letters can be defined and removed, and any step can be
// made to fail with a chosen error.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver_port.h"
#include "tessarind/protocol.h"

namespace driver_testing {

class FakePort final : public tessarin::DriverPort {
public:
    struct Call {
        std::string what;   // open, close, control, define, remove, mask
        std::string path;   // open: the node's name; define/remove: the letter; control: the handle's device
        uint32_t code = 0;
        std::vector<uint8_t> input;
        bool write = false;
    };

    std::vector<Call> calls;
    uint32_t fixedLetters = 1u << 2;            // C:
    std::map<char, std::string> letters;        // defined letter -> raw target
    std::map<std::string, std::vector<uint8_t>> images;  // device name -> query answer
    bool driverMissing = false;
    std::map<uint32_t, int> controlFails;       // code -> errno
    int defineFails = 0, removeFails = 0;
    // Runs once, at the next definition, before it takes effect: what another program
    // does at that moment.
    std::function<void()> beforeDefine;
    int openHandles = 0;

    // A mounted image as the driver would answer for it; device: "Tessarin<n>" or
    // "TessarinCD<n>".
    void mount(const std::string& device, char letter, const std::string& name, int64_t size, bool readOnly) {
        namespace record = tessarind::record;
        std::vector<uint8_t> a(std::max(record::requestSize(name.size()), record::kMinimumSize), 0);
        auto* h = reinterpret_cast<tessarind::TMountHeader*>(a.data());
        h->Kind = record::kKindValue;
        h->FileSize = size;
        h->ReadOnly = readOnly ? 1 : 0;
        h->FileNameLength = static_cast<uint16_t>(name.size());
        h->DriveLetter = static_cast<uint8_t>(letter);
        std::memcpy(a.data() + record::kFileName, name.data(), name.size());
        images[device] = a;
        letters[letter] = targetOf(device);
    }

    static std::string targetOf(const std::string& device) {
        return "\\Device\\Tessarin\\" + device;
    }

    std::vector<std::string> trace() const {
        std::vector<std::string> t;
        for (const auto& c : calls) {
            std::string s = c.what;
            if (!c.path.empty()) s += " " + c.path;
            if (c.what == "control") s += " " + codeName(c.code);
            t.push_back(s);
        }
        return t;
    }

    static std::string codeName(uint32_t code) {
        switch (code) {
        case tessarind::kIoctlOpenImage: return "open-image";
        case tessarind::kIoctlCloseImage: return "close-image";
        case tessarind::kIoctlQuery: return "query";
        case tessarind::kIoctlLockVolume: return "lock";
        case tessarind::kIoctlDismountVolume: return "dismount";
        case tessarind::kIoctlUnlockVolume: return "unlock";
        }
        return "?";
    }

    Handle open(const tessarin::driver::DriverNode& node, bool write) override {
        calls.push_back({"open", node.name(), 0, {}, write});
        if (driverMissing) return fail(ENOENT);
        std::string device = resolve(node);
        if (device.empty()) {
            // A fixed letter opens, but is no device of the driver.
            if (node.letter != 0 && (fixedLetters & (1u << (node.letter - 'A')))) return add(node.name());
            return fail(ENOENT);
        }
        return add(device);
    }

    void close(Handle handle) override {
        calls.push_back({"close", handles_.at(handle), 0, {}, false});
        handles_.erase(handle);
        --openHandles;
    }

    bool control(Handle handle, uint32_t code, const void* input, size_t inputSize, void* output,
                 size_t outputSize, size_t* returned) override {
        const std::string device = handles_.at(handle);
        Call c{"control", device, code, {}, false};
        if (input != nullptr) {
            c.input.assign(static_cast<const uint8_t*>(input), static_cast<const uint8_t*>(input) + inputSize);
        }
        calls.push_back(c);
        *returned = 0;
        if (auto it = controlFails.find(code); it != controlFails.end()) return failBool(it->second);
        if (device.rfind("Tessarin", 0) != 0) return failBool(ENOTTY);
        switch (code) {
        case tessarind::kIoctlQuery: {
            auto it = images.find(device);
            if (it == images.end()) return failBool(ENXIO);
            size_t n = std::min(it->second.size(), outputSize);
            std::memcpy(output, it->second.data(), n);
            *returned = n;
            return true;
        }
        case tessarind::kIoctlOpenImage: {
            auto answer = c.input;
            std::memset(answer.data() + 26, 0, 2048);
            images[device] = answer;
            return true;
        }
        case tessarind::kIoctlCloseImage:
            images.erase(device);
            return true;
        default:
            return true;
        }
    }

    bool defineLetter(char letter, const std::string& target) override {
        calls.push_back({"define", std::string(1, letter) + " " + target, 0, {}, false});
        if (beforeDefine) std::exchange(beforeDefine, nullptr)();
        if (defineFails) return failBool(defineFails);
        if (exists(letter)) return failBool(EEXIST);
        // A device that another letter claims already is refused, as the daemon does.
        for (const auto& [l, t] : letters)
            if (t == target) return failBool(EBUSY);
        letters[letter] = target;
        return true;
    }

    bool removeLetter(char letter) override {
        calls.push_back({"remove", std::string(1, letter), 0, {}, false});
        if (removeFails) return failBool(removeFails);
        if (!letters.erase(letter)) return failBool(ENOENT);
        return true;
    }

    uint32_t logicalDrives() override {
        calls.push_back({"mask", "", 0, {}, false});
        if (driverMissing) {
            errno = ENOENT;
            return 0;
        }
        uint32_t m = fixedLetters;
        for (auto& [l, t] : letters) m |= 1u << (l - 'A');
        return m;
    }

    bool serviceRunning() override { return !driverMissing; }

private:
    bool exists(char letter) const {
        return (fixedLetters & (1u << (letter - 'A'))) != 0 || letters.count(letter) != 0;
    }
    // The device a node reaches, empty when none.
    std::string resolve(const tessarin::driver::DriverNode& node) const {
        if (node.letter != 0) {
            auto it = letters.find(node.letter);
            if (it == letters.end()) return {};
            auto id = tessarind::parseDeviceTarget(it->second);
            return id ? tessarind::deviceName(*id) : std::string();
        }
        if (tessarind::parseDeviceName(node.name())) return node.name();
        return {};
    }
    Handle add(const std::string& device) {
        handles_[next_] = device;
        ++openHandles;
        return next_++;
    }
    static Handle fail(int e) {
        errno = e;
        return kInvalidHandle;
    }
    static bool failBool(int e) {
        errno = e;
        return false;
    }
    std::map<Handle, std::string> handles_;
    Handle next_ = 100;
};

}  // namespace driver_testing
