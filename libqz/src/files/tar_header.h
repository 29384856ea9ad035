#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
    uint64_t size() const { return number(kSize); }

    bool isZero() const {
        return std::ranges::all_of(bytes_, [](char byte) { return byte == '\0'; });
    }

    /// Of GNU's old sparse layout: the file's size, and the islands of data, (offset, length), that
    /// the header or, with `isExtension`, one of the blocks behind it lists.
    uint64_t sparseRealSize() const { return number(kRealSize); }
    std::vector<std::pair<uint64_t, uint64_t>> sparseIslands(bool isExtension) const {
        std::vector<std::pair<uint64_t, uint64_t>> islands;
        const size_t start = isExtension ? 0 : kSparseStart;
        const size_t count = isExtension ? kIslandsInExtension : kIslandsInHeader;
        for (size_t index = 0; index < count; ++index) {
            const Field offset{start + index * 2 * kNumberLength, kNumberLength};
            const Field length{offset.offset + kNumberLength, kNumberLength};
            if (text(offset).empty() && text(length).empty()) break;
            islands.emplace_back(number(offset), number(length));
        }
        return islands;
    }
    /// Whether another block of islands follows.
    bool isSparseExtended(bool isExtension) const { return bytes_[isExtension ? 504 : 482] != '\0'; }

    static constexpr size_t kMagicOffset = 257;
    static constexpr std::string_view kMagicText = "ustar";

private:
    struct Field {
        size_t offset;
        size_t length;
    };
    static constexpr Field kName{0, 100}, kMode{100, 8}, kSize{124, 12}, kChecksum{148, 8}, kType{156, 1},
        kLinkName{157, 100}, kMagic{kMagicOffset, 6}, kVersion{263, 2}, kPrefix{345, 155}, kRealSize{483, 12};
    static constexpr size_t kSparseStart = 386, kNumberLength = 12, kIslandsInHeader = 4, kIslandsInExtension = 21;

    /// Octal digits, or the base-256 form; a negative number there counts as endless.
    uint64_t number(Field field) const {
        const std::string_view whole(bytes_.data() + field.offset, field.length);
        const auto lead = static_cast<unsigned char>(whole.front());
        if (lead == 0x80) {
            uint64_t value = 0;
            for (const char byte : whole.substr(1)) {
                if (value > (UINT64_MAX >> 8)) return UINT64_MAX / 2;
                value = value << 8 | static_cast<unsigned char>(byte);
            }
            return std::min(value, UINT64_MAX / 2);
        }
        if (lead >= 0x80) return UINT64_MAX / 2;
        const std::string_view digits = ascii::trimLeft(text(field), " ");
        uint64_t value = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 8);
        return value;
    }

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
