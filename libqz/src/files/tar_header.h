#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>

#include "core/ascii.h"

/// The block in front of each entry of a tar archive.
class TarHeader {
public:
    static constexpr uint64_t kBlockSize = 512;
    static constexpr size_t kLongestName = 99;
    static constexpr uint64_t kLargestSize = 077777777777;

    /// The name and the size must be within the limits above.
    static TarHeader forFile(std::string_view name, uint64_t size) { return {name, "644", octal(size), "0", ""}; }
    static TarHeader forDirectory(std::string_view name) { return {name, "0000755", "00000000000", "5", "00"}; }
    TarHeader() = default;

    static constexpr uint64_t paddingAfter(uint64_t size) { return (kBlockSize - size % kBlockSize) % kBlockSize; }

    char* data() { return bytes_.data(); }

    /// The name field, behind the prefix field of the POSIX layout when that holds one.
    std::string name() const {
        const std::string_view prefix = isPosix() ? text(kPrefix) : std::string_view();
        return prefix.empty() ? std::string(text(kName)) : std::string(prefix) + '/' + std::string(text(kName));
    }
    std::string_view linkName() const { return text(kLinkName); }
    char type() const { return bytes_[kType.offset]; }

    /// Beyond `kLargestSize` in the base-256 form; a negative size there counts as endless.
    uint64_t size() const {
        const std::string_view field(bytes_.data() + kSize.offset, kSize.length);
        const auto lead = static_cast<unsigned char>(field.front());
        if (lead == 0x80) {
            uint64_t size = 0;
            for (const char byte : field.substr(1)) {
                if (size > (UINT64_MAX >> 8)) return UINT64_MAX / 2;
                size = size << 8 | static_cast<unsigned char>(byte);
            }
            return std::min(size, UINT64_MAX / 2);
        }
        if (lead >= 0x80) return UINT64_MAX / 2;
        const std::string_view digits = ascii::trimLeft(text(kSize), " ");
        uint64_t size = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), size, 8);
        return size;
    }

    static constexpr size_t kMagicOffset = 257;
    static constexpr std::string_view kMagicText = "ustar";

private:
    struct Field {
        size_t offset;
        size_t length;
    };
    static constexpr Field kName{0, 100}, kMode{100, 8}, kSize{124, 12}, kChecksum{148, 8}, kType{156, 1},
        kLinkName{157, 100}, kMagic{kMagicOffset, 6}, kVersion{263, 2}, kPrefix{345, 155};

    /// GNU's layout, whose magic is followed by a space, keeps other data where the prefix would be.
    bool isPosix() const {
        constexpr char kPosixMagic[] = "ustar";  // With its zero byte.
        return std::string_view(bytes_.data() + kMagic.offset, kMagic.length) ==
               std::string_view(kPosixMagic, sizeof kPosixMagic);
    }

    TarHeader(std::string_view name, std::string_view mode, std::string_view size, std::string_view type,
              std::string_view version) {
        set(kName, name);
        set(kMode, mode);
        set(kSize, size);
        set(kType, type);
        set(kMagic, kMagicText);
        set(kVersion, version);
        set(kChecksum, std::string(kChecksum.length, ' '));
        set(kChecksum, octal(checksum()) + '\0');
    }

    /// The sum of signed bytes, unless a non-ASCII name makes that negative: readers accept the unsigned sum too.
    uint64_t checksum() const {
        int64_t signedSum = 0;
        int64_t unsignedSum = 0;
        for (const char byte : bytes_) {
            signedSum += static_cast<signed char>(byte);
            unsignedSum += static_cast<unsigned char>(byte);
        }
        return signedSum >= 0 ? signedSum : unsignedSum;
    }

    static std::string octal(uint64_t number) {
        char digits[22];
        return {digits, std::to_chars(digits, std::end(digits), number, 8).ptr};
    }

    void set(Field field, std::string_view value) { value.copy(bytes_.data() + field.offset, field.length); }

    std::string_view text(Field field) const {
        const std::string_view whole(bytes_.data() + field.offset, field.length);
        return whole.substr(0, whole.find('\0'));
    }

    std::array<char, kBlockSize> bytes_{};
};
