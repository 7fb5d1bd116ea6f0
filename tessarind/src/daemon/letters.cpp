/*
 * Implements the drive-letter table as 26 slots behind one mutex, plus a loader that fills fixed
 * letters from a configuration file. Each slot is free (kind 0), fixed to a folder, or linked to a
 * device. Every method first maps the letter through index outside the lock, then checks and
 * changes slots under the lock. Bit masks put letter 'A'+i at bit i.
 */
#include "letters.h"

#include <cerrno>
#include <fstream>

namespace tessarind {

// Lower case is shifted to upper case, so 'c' and 'C' both give 2; any other character gives
// nullopt.
std::optional<int> LetterTable::index(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    return letter - 'A';
}

void LetterTable::setFixed(char letter, std::string folder) {
    auto i = index(letter);
    if (!i) return;
    std::lock_guard g(m_);
    // Overwrites whatever the slot held, a device link included; a character that is no letter is
    // silently ignored.
    entries_[*i] = Entry{kLetterFixed, std::move(folder), {}};
}

int LetterTable::define(char letter, DeviceId device) {
    auto i = index(letter);
    if (!i) return EINVAL;
    std::lock_guard g(m_);
    // Both refusals and the write happen under one lock, so of two concurrent defines for the same
    // device only one can succeed.
    if (entries_[*i].kind != 0) return EEXIST;
    for (const Entry& e : entries_) {
        if (e.kind == kLetterDevice && e.device == device) return EBUSY;
    }
    entries_[*i] = Entry{kLetterDevice, {}, device};
    return 0;
}

int LetterTable::remove(char letter, DeviceId* device) {
    auto i = index(letter);
    if (!i) return ENOENT;
    std::lock_guard g(m_);
    Entry& e = entries_[*i];
    if (e.kind == 0) return ENOENT;
    // The device is written out only when a device letter is actually removed.
    if (e.kind == kLetterFixed) return EPERM;
    *device = e.device;
    e = Entry{};
    return 0;
}

uint32_t LetterTable::mask() const {
    std::lock_guard g(m_);
    uint32_t m = 0;
    for (int i = 0; i < 26; ++i) {
        if (entries_[i].kind != 0) m |= 1u << i;
    }
    return m;
}

std::optional<LetterTable::Entry> LetterTable::lookup(char letter) const {
    auto i = index(letter);
    if (!i) return std::nullopt;
    std::lock_guard g(m_);
    if (entries_[*i].kind == 0) return std::nullopt;
    // Returns a copy, so later changes to the table do not show through it.
    return entries_[*i];
}

std::array<LetterTable::Entry, 26> LetterTable::snapshot() const {
    std::lock_guard g(m_);
    return entries_;
}

uint32_t LetterTable::lettersOf(DeviceId device) const {
    std::lock_guard g(m_);
    uint32_t m = 0;
    for (int i = 0; i < 26; ++i) {
        if (entries_[i].kind == kLetterDevice && entries_[i].device == device) m |= 1u << i;
    }
    return m;
}

bool loadLetterConfig(const std::filesystem::path& file, LetterTable* table, std::string* error) {
    std::ifstream in(file);
    if (!in) {
        // A missing file falls back to C: for "/", but a file that exists and cannot be read is an
        // error.
        if (std::filesystem::exists(file)) {
            *error = "cannot read " + file.string();
            return false;
        }
        table->setFixed('C', "/");
        return true;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Drops the carriage return of CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#' || line[start] == ';') continue;
        line.erase(0, start);
        size_t eq = line.find('=');
        std::string key = eq == std::string::npos ? line : line.substr(0, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        if (key.size() == 2 && key[1] == ':') key.pop_back();
        std::string folder = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        size_t f = folder.find_first_not_of(" \t");
        folder = f == std::string::npos ? std::string() : folder.substr(f);
        while (!folder.empty() && (folder.back() == ' ' || folder.back() == '\t')) folder.pop_back();
        // Example: "d: = /mnt/d " gives key "d" and folder "/mnt/d", stored at index 3. A line
        // without '=' has an empty folder and fails.
        if (key.size() != 1 || !LetterTable::index(key[0]) || folder.empty() || folder[0] != '/') {
            *error = file.string() + ":" + std::to_string(number) + ": expected a line like C=/";
            return false;
        }
        // A later line for the same letter overwrites an earlier one, and letters set before a
        // failing line stay in the table.
        table->setFixed(key[0], folder);
    }
    return true;
}

}  // namespace tessarind
