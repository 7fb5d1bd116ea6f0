// Text formats of byte data (hexadecimal, MIME Base 64, UU, XX), addressed by format id.
// Byte strings are std::string holding raw bytes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cipher {

// A format that does not exist, or input that is not valid in it.
class EStringFormat : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A format class. Formats hold no state; each class has one constant instance.
class TStringFormat {
public:
    virtual ~TStringFormat() = default;
    virtual std::string FormatToBinary(const uint8_t* value, size_t size) const;    // text -> bytes
    virtual std::string FormatFromBinary(const uint8_t* value, size_t size) const;  // bytes -> text
    virtual std::string FormatName() const;
    virtual int FormatId() const;
    // textInput: value is text that is to become bytes.
    virtual bool IsValid(const uint8_t* value, size_t size, bool textInput) const;
    virtual std::string_view CharTable() const;
    virtual std::string ClassName() const { return "TStringFormat"; }

    static const TStringFormat& Instance();
};

class TStringFormat_HEX : public TStringFormat {
public:
    std::string FormatToBinary(const uint8_t* value, size_t size) const override;
    std::string FormatFromBinary(const uint8_t* value, size_t size) const override;
    std::string FormatName() const override;
    int FormatId() const override;
    bool IsValid(const uint8_t* value, size_t size, bool textInput) const override;
    std::string_view CharTable() const override;
    std::string ClassName() const override { return "TStringFormat_HEX"; }
    static const TStringFormat_HEX& Instance();
};

class TStringFormat_HEXL : public TStringFormat_HEX {
public:
    std::string FormatName() const override;
    int FormatId() const override;
    std::string_view CharTable() const override;
    std::string ClassName() const override { return "TStringFormat_HEXL"; }
    static const TStringFormat_HEXL& Instance();
};

class TStringFormat_MIME64 : public TStringFormat_HEX {
public:
    std::string FormatToBinary(const uint8_t* value, size_t size) const override;
    std::string FormatFromBinary(const uint8_t* value, size_t size) const override;
    std::string FormatName() const override;
    int FormatId() const override;
    std::string_view CharTable() const override;
    std::string ClassName() const override { return "TStringFormat_MIME64"; }
    static const TStringFormat_MIME64& Instance();
};

class TStringFormat_UU : public TStringFormat {
public:
    std::string FormatToBinary(const uint8_t* value, size_t size) const override;
    std::string FormatFromBinary(const uint8_t* value, size_t size) const override;
    std::string FormatName() const override;
    int FormatId() const override;
    bool IsValid(const uint8_t* value, size_t size, bool textInput) const override;
    std::string_view CharTable() const override;
    std::string ClassName() const override { return "TStringFormat_UU"; }
    static const TStringFormat_UU& Instance();
};

class TStringFormat_XX : public TStringFormat_UU {
public:
    std::string FormatName() const override;
    int FormatId() const override;
    std::string_view CharTable() const override;
    std::string ClassName() const override { return "TStringFormat_XX"; }
    static const TStringFormat_XX& Instance();
};

using TStringFormatClass = const TStringFormat*;

constexpr int DefaultStringFormat = 4196;  // MIME Base 64

// Registers formats; a format whose id is already registered replaces it at its place.
void RegisterStringFormats(const std::vector<TStringFormatClass>& classes);
// The registered formats in order.
std::vector<TStringFormatClass> StringFormatList();
// Id -1 stands for DefaultStringFormat; none when not registered.
TStringFormatClass FindStringFormat(int id);
// Bytes to text. Empty for a null value or id 0; size < 0 means up to the first zero byte.
std::string ConvertToFormat(const void* value, int64_t size, int formatId);
std::string ConvertToFormat(std::string_view value, int formatId);
// Text to bytes, same rules.
std::string ConvertFromFormat(const void* value, int64_t size, int formatId);
std::string ConvertFromFormat(std::string_view value, int formatId);
// Index of c among the first count characters of table, or -1.
int FindChar(char c, std::string_view table, size_t count);

}  // namespace cipher
