#include "testing/fake_disk_library.h"

#include <algorithm>
#include <cstring>

#include "core/stream.h"

namespace sablewarden::testing {

namespace {

QString pw(std::string_view p) { return QString::fromUtf8(p.data(), static_cast<qsizetype>(p.size())); }
QString pw(std::span<const unsigned char> p) {
    return QString::fromUtf8(reinterpret_cast<const char*>(p.data()), static_cast<qsizetype>(p.size()));
}
QString flag(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }
QString letter(char c) { return c == 0 ? QStringLiteral("0") : QString(QChar(c)); }

// The simulated stream format: magic, tag, algorithm, a keyed check, data xor the password.
constexpr char kMagic[4] = {'F', 'K', 'S', 'T'};

uint32_t check(std::span<const unsigned char> password) {
    uint32_t h = 2166136261u;  // FNV-1a over the password
    for (unsigned char c : password) h = (h ^ c) * 16777619u;
    return h;
}

std::vector<uint8_t> readAll(core::Stream& s) {
    std::vector<uint8_t> data(static_cast<size_t>(s.size()));
    s.setPosition(0);
    size_t done = 0;
    while (done < data.size()) {
        const size_t n = s.read(data.data() + done, data.size() - done);
        if (n == 0) break;
        done += n;
    }
    data.resize(done);
    return data;
}

void xorWith(std::vector<uint8_t>& data, std::span<const unsigned char> password) {
    if (password.empty()) return;
    for (size_t i = 0; i < data.size(); ++i) data[i] ^= password[i % password.size()];
}

}  // namespace

void FakeDiskLibrary::addImage(const QString& fileName, AlgorithmId algorithm, std::string password) {
    images_[fileName] = Image{algorithm, std::move(password)};
}

std::vector<std::string> FakeDiskLibrary::callNames() const {
    std::vector<std::string> names;
    for (const Call& c : calls_) names.push_back(c.name);
    return names;
}

int FakeDiskLibrary::count(const std::string& exportName) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                          [&](const Call& c) { return c.name == exportName; }));
}

void FakeDiskLibrary::runCallbacks(CryptMode mode, int64_t total, const std::vector<int32_t>& percents,
                                   bool failed) {
    if (callbacks_.onStart) callbacks_.onStart(mode, total);
    for (int32_t p : percents)
        if (callbacks_.onProgress) callbacks_.onProgress(p);
    if (callbacks_.onFinish) callbacks_.onFinish(failed);
}

bool FakeDiskLibrary::enter(const std::string& name, QStringList args) {
    calls_.push_back(Call{name, std::move(args)});
    if (state_ != LibraryState::Loaded) return false;
    return failing_.erase(name) == 0;
}

char FakeDiskLibrary::freeLetter(char wanted) const {
    auto used = [&](char c) { return mounts_.count(c) != 0 || taken_.find(c) != std::string::npos; };
    if (wanted >= 'A' && wanted <= 'Z' && !used(wanted)) return wanted;
    if (wanted >= 'A' && wanted <= 'Z' && !letterFallback_) return 0;
    for (char c = 'D'; c <= 'Z'; ++c)
        if (!used(c)) return c;
    return 0;
}

bool FakeDiskLibrary::mountAt(const QString& fileName, char& drive, bool cd, bool readOnly, AlgorithmId algorithm,
                              std::string_view password) {
    const char c = freeLetter(drive);
    if (c == 0) return false;
    for (const auto& [l, m] : mounts_)
        if (m.fileName == fileName) return false;  // an image is mounted once
    drive = c;
    mounts_[c] = Mount{fileName, cd, readOnly, algorithm, std::string(password)};
    return true;
}

bool FakeDiskLibrary::TessarinService() { return enter("TessarinService", {}) && serviceRunning_; }

bool FakeDiskLibrary::CreateDrive(const QString& fileName, char& drive, int64_t size, bool cd, bool readOnly) {
    if (!enter("CreateDrive", {fileName, letter(drive), QString::number(size), flag(cd), flag(readOnly)}))
        return false;
    if (!mountAt(fileName, drive, cd, readOnly, 0, {})) return false;
    images_[fileName] = Image{0, {}};
    return true;
}

bool FakeDiskLibrary::CreateCryptDrive(const QString& fileName, char& drive, int64_t size, bool cd, bool readOnly,
                                       AlgorithmId algorithm, std::string_view password) {
    if (!enter("CreateCryptDrive", {fileName, letter(drive), QString::number(size), flag(cd), flag(readOnly),
                                    QString::number(algorithm), pw(password)}))
        return false;
    if (!mountAt(fileName, drive, cd, readOnly, algorithm, password)) return false;
    images_[fileName] = Image{algorithm, std::string(password)};
    return true;
}

bool FakeDiskLibrary::MountDrive(const QString& fileName, char& drive, bool cd, bool readOnly) {
    if (!enter("MountDrive", {fileName, letter(drive), flag(cd), flag(readOnly)})) return false;
    return mountAt(fileName, drive, cd, readOnly, 0, {});
}

bool FakeDiskLibrary::MountCryptDrive(const QString& fileName, char& drive, bool cd, bool readOnly,
                                      AlgorithmId algorithm, std::string_view password) {
    if (!enter("MountCryptDrive",
               {fileName, letter(drive), flag(cd), flag(readOnly), QString::number(algorithm), pw(password)}))
        return false;
    // A known image mounts only with its own algorithm and password.
    auto it = images_.find(fileName);
    if (it != images_.end() && (it->second.algorithm != algorithm || it->second.password != password))
        return false;
    return mountAt(fileName, drive, cd, readOnly, algorithm, password);
}

bool FakeDiskLibrary::UnmountDrive(char l) {
    if (!enter("UnmountDrive", {letter(l)})) return false;
    return mounts_.erase(l) != 0;
}

bool FakeDiskLibrary::UnmountAllDrives() {
    if (!enter("UnmountAllDrives", {})) return false;
    mounts_.clear();
    return true;
}

bool FakeDiskLibrary::ChangePassword(const QString& fileName, AlgorithmId algorithm, std::string_view oldPassword,
                                     std::string_view newPassword) {
    if (!enter("ChangePassword", {fileName, QString::number(algorithm), pw(oldPassword), pw(newPassword)}))
        return false;
    auto it = images_.find(fileName);
    if (it != images_.end() && it->second.password != oldPassword) return false;
    images_[fileName] = Image{algorithm, std::string(newPassword)};
    return true;
}

bool FakeDiskLibrary::EncryptFile(const QString& source, const QString& dest, AlgorithmId algorithm,
                                  std::string_view password) {
    if (!enter("EncryptFile", {source, dest, QString::number(algorithm), pw(password)})) return false;
    images_[dest] = Image{algorithm, std::string(password)};
    return true;
}

bool FakeDiskLibrary::DecryptFile(const QString& source, const QString& dest, AlgorithmId algorithm,
                                  std::string_view password) {
    if (!enter("DecryptFile", {source, dest, QString::number(algorithm), pw(password)})) return false;
    auto it = images_.find(source);
    if (it != images_.end() && it->second.password != password) return false;
    images_[dest] = Image{0, {}};
    return true;
}

bool FakeDiskLibrary::EncryptStream(core::Stream& source, core::Stream& dest, uint16_t tag, AlgorithmId algorithm,
                                    std::span<const unsigned char> password) {
    if (!enter("EncryptStream", {QString::number(tag), QString::number(algorithm), pw(password)})) return false;
    std::vector<uint8_t> data = readAll(source);
    xorWith(data, password);
    uint8_t head[12];
    std::memcpy(head, kMagic, 4);
    head[4] = static_cast<uint8_t>(tag);
    head[5] = static_cast<uint8_t>(tag >> 8);
    head[6] = static_cast<uint8_t>(algorithm);
    head[7] = static_cast<uint8_t>(algorithm >> 8);
    const uint32_t h = check(password);
    std::memcpy(head + 8, &h, 4);
    dest.write(head, sizeof head);
    dest.write(data.data(), data.size());
    return true;
}

bool FakeDiskLibrary::DecryptStream(core::Stream& source, core::Stream& dest, uint16_t& tag, AlgorithmId algorithm,
                                    std::span<const unsigned char> password) {
    if (!enter("DecryptStream", {QString::number(algorithm), pw(password)})) return false;
    std::vector<uint8_t> data = readAll(source);
    if (data.size() < 12 || std::memcmp(data.data(), kMagic, 4) != 0) return false;
    uint32_t h;
    std::memcpy(&h, data.data() + 8, 4);
    const AlgorithmId alg = static_cast<AlgorithmId>(data[6] | data[7] << 8);
    if (h != check(password) || alg != algorithm) return false;
    tag = static_cast<uint16_t>(data[4] | data[5] << 8);
    std::vector<uint8_t> plain(data.begin() + 12, data.end());
    xorWith(plain, password);
    dest.write(plain.data(), plain.size());
    return true;
}

bool FakeDiskLibrary::GetRandomPswd(std::span<unsigned char> buffer) {
    if (!enter("GetRandomPswd", {QString::number(buffer.size())})) return false;
    // Predictable on purpose: tests compare it.
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>('a' + i % 26);
    return true;
}

int32_t FakeDiskLibrary::ShowLastError() { return enter("ShowLastError", {}) ? 1 : 0; }

bool FakeDiskLibrary::AddEncryptionInfo(const QString& fileName, uint16_t tag,
                                        std::optional<std::string_view> password) {
    if (!enter("AddEncryptionInfo", {fileName, QString::number(tag), password ? pw(*password) : QString()}))
        return false;
    images_[fileName] = Image{tag, password ? std::string(*password) : std::string()};
    return true;
}

AlgorithmId FakeDiskLibrary::GetFileEncryption(const QString& fileName, std::optional<std::string_view> password) {
    if (!enter("GetFileEncryption", {fileName, password ? pw(*password) : QString()})) return 0;
    auto it = images_.find(fileName);
    if (it == images_.end()) return 0;
    const std::string given = password ? std::string(*password) : std::string();
    if (it->second.password != given) return 0;
    return it->second.algorithm >= 1 && it->second.algorithm <= 4 ? it->second.algorithm : 0;
}

void FakeDiskLibrary::SetCryptCallback(CryptCallbacks callbacks) {
    if (!enter("SetCryptCallback", {flag(bool(callbacks.onStart)), flag(bool(callbacks.onFinish)),
                                    flag(bool(callbacks.onProgress))}))
        return;
    callbacks_ = std::move(callbacks);
}

}  // namespace sablewarden::testing
