#include "platform/code_page.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

namespace platform {
namespace {

constexpr int kHzCodePage = 52936;

/// The code pages that ICU does not know by their number.
constexpr std::pair<int, const char*> kNamedCodePages[] = {{0, "UTF-8"},
                                                           {708, "ISO-8859-6"},
                                                           {12000, "UTF-32LE"},
                                                           {12001, "UTF-32BE"},
                                                           {20932, "EUC-JP"},
                                                           {20936, "GB2312"},
                                                           {20949, "EUC-KR"},
                                                           {28591, "ISO-8859-1"},
                                                           {38598, "ISO-8859-8"},
                                                           {50220, "ISO-2022-JP"},
                                                           {50225, "ISO_2022,locale=ko,version=1"},
                                                           {50227, "ISO-2022-CN"},
                                                           {51932, "EUC-JP"},
                                                           {51936, "GB2312"},
                                                           {52936, "HZ-GB-2312"}};

struct Mapping {
    int codePage;
    uint8_t byte;
    char16_t character;
};

/// Where ICU's tables, IBM's for most of these, read a byte otherwise than Microsoft's tables.
constexpr Mapping kMicrosoftMappings[] = {
    {273, 0xBC, 0x203E},  {424, 0xB3, 0x00B7},  {424, 0xBC, 0x00AF},  {437, 0xE6, 0x00B5},  {720, 0x80, 0x0080},
    {720, 0x81, 0x0081},  {720, 0x84, 0x0084},  {720, 0x86, 0x0086},  {720, 0x8D, 0x008D},  {720, 0x8E, 0x008E},
    {720, 0x8F, 0x008F},  {720, 0x90, 0x0090},  {852, 0xAA, 0x00AC},  {856, 0xEE, 0x00AF},  {856, 0xFA, 0x00B7},
    {860, 0xE6, 0x00B5},  {861, 0xE6, 0x00B5},  {862, 0xE6, 0x00B5},  {863, 0xE6, 0x00B5},  {864, 0x25, 0x066A},
    {864, 0xD7, 0xFEC1},  {864, 0xD8, 0xFEC5},  {864, 0xF1, 0x0651},  {865, 0xE6, 0x00B5},  {869, 0x88, 0x00B7},
    {869, 0xEF, 0x0384},  {875, 0xDC, 0x001A},  {875, 0xE1, 0x001A},  {875, 0xEC, 0x001A},  {875, 0xED, 0x001A},
    {875, 0xFC, 0x001A},  {875, 0xFD, 0x001A},  {1006, 0xB2, 0xFE8E}, {1006, 0xC7, 0xFB84}, {1006, 0xD5, 0xFEC1},
    {1006, 0xD6, 0xFEC5}, {1006, 0xE3, 0xFED9}, {1006, 0xF9, 0xFEF1}, {1006, 0xFA, 0xFEF2}, {1006, 0xFB, 0xFEF3},
    {1026, 0x9A, 0x00AA}, {1125, 0xFA, 0x00B7}, {1125, 0xFB, 0x221A},
};

icu::LocalUConverterPointer openByName(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    return icu::LocalUConverterPointer(ucnv_open(name.c_str(), &status));
}

icu::LocalUConverterPointer openConverter(int codePage) {
    // ICU ignores the hyphens of a name, and so a minus sign too.
    if (codePage < 0) return icu::LocalUConverterPointer();
    for (const auto& [number, name] : kNamedCodePages) {
        if (number == codePage) return openByName(name);
    }
    auto converter = openByName("windows-" + std::to_string(codePage));
    return converter.isValid() ? std::move(converter) : openByName("cp" + std::to_string(codePage));
}

/// Where the codecs of Python and iconv for an East Asian code page write or read a character that ICU's
/// table lacks. A
/// character is written as another that ICU writes as the same bytes, which keeps a stateful code
/// page's state right, or else as bytes of its own.
struct PeerMapping {
    int codePage;
    char16_t character;
    char16_t writtenAs;
    std::string_view bytes;
};

constexpr PeerMapping kPeerMappings[] = {
    // Shift JIS as Microsoft extends it.
    {932, u'\u0080', 0, "\x80"},
    {932, u'\u00A2', u'\uFFE0', {}},
    {932, u'\u00A3', u'\uFFE1', {}},
    {932, u'\u00AC', u'\uFFE2', {}},
    {932, u'\u2016', u'\u2225', {}},
    {932, u'\u2212', u'\uFF0D', {}},
    {932, u'\u301C', u'\uFF5E', {}},
    {932, u'\uF8F0', 0, "\xA0"},
    {932, u'\uF8F1', 0, "\xFD"},
    {932, u'\uF8F2', 0, "\xFE"},
    {932, u'\uF8F3', 0, "\xFF"},
    // EUC-JP, under both of its numbers.
    {20932, u'\u00A2', u'\uFFE0', {}},
    {20932, u'\u00A3', u'\uFFE1', {}},
    {20932, u'\u00A5', u'\\', {}},
    {20932, u'\u00A6', 0, "\x8F\xA2\xC3"},
    {20932, u'\u00AC', u'\uFFE2', {}},
    {20932, u'\u2016', u'\u2225', {}},
    {20932, u'\u203E', u'~', {}},
    {20932, u'\u2212', u'\uFF0D', {}},
    {20932, u'\u301C', u'\uFF5E', {}},
    // ISO-2022-JP.
    {50220, u'\u00A2', u'\uFFE0', {}},
    {50220, u'\u00A3', u'\uFFE1', {}},
    {50220, u'\u00AC', u'\uFFE2', {}},
    {50220, u'\u2016', u'\u2225', {}},
    {50220, u'\u2212', u'\uFF0D', {}},
    {50220, u'\u301C', u'\uFF5E', {}},
    // ISO-2022-KR: the euro and registered signs of KS X 1001:1998, in the mode that the text is in.
    {50225, u'\u00AE', 0, "\xFF\x22\x67"},
    {50225, u'\u20AC', 0, "\xFF\x22\x66"},
    // EUC-KR, under both of its numbers: the same two signs.
    {51949, u'\u00AE', 0, "\xA2\xE7"},
    {51949, u'\u20AC', 0, "\xA2\xE6"},
};

/// Marks the bytes of a mapping of ISO-2022-KR, which are written in its double-byte mode: the mode
/// that ICU has left the text in decides whether that mode is entered and left around them. The code
/// has seven bits, so no character of a text is written as this byte.
constexpr std::string_view kDoubleByteMark = "\xFF";

constexpr int kIso2022KrCodePage = 50225;

/// The bytes of a mapping as a text holds them.
std::string_view bytesRead(const PeerMapping& mapping) {
    return mapping.codePage == kIso2022KrCodePage ? mapping.bytes.substr(kDoubleByteMark.size()) : mapping.bytes;
}

/// Characters of ISO-2022-KR that ICU's table reads where Python and iconv read others, which they
/// cannot write: the text gets the peers' characters, and ICU's become the substitute.
struct Exchange {
    char16_t peer;
    char16_t icu;
};

constexpr Exchange kKoreanExchanges[] = {{u'\u00AD', u'\u2010'}, {u'\u00B7', u'\u30FB'}, {u'\u2015', u'\u2014'},
                                         {u'\u223C', u'\u301C'}, {u'\u2299', u'\u25C9'}, {u'\uFF5E', u'\u02DC'}};

/// The mappings of a code page, in the order of the table; empty for most.
std::span<const PeerMapping> peerMappings(int codePage) {
    const int number = codePage == 51932 ? 20932 : codePage == 20949 ? 51949 : codePage;
    const auto first = std::ranges::find(kPeerMappings, number, &PeerMapping::codePage);
    const auto end = std::find_if(first, std::end(kPeerMappings),
                                  [&](const PeerMapping& mapping) { return mapping.codePage != number; });
    return {first, end};
}

/// ICU's own substitute, in both directions, is the control character U+001A for many code pages.
/// `context` holds the code page's peer mappings, of which a single byte may read as one.
void writeReplacementCharacter(const void* context, UConverterToUnicodeArgs* arguments, const char* bytes,
                               int32_t length, UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    const auto& mappings = *static_cast<const std::span<const PeerMapping>*>(context);
    const auto read = std::ranges::find_if(mappings, [&](const PeerMapping& mapping) {
        return mapping.writtenAs == 0 && bytesRead(mapping) == std::string_view(bytes, static_cast<size_t>(length));
    });
    const UChar character = read == mappings.end() ? u'\uFFFD' : read->character;
    ucnv_cbToUWriteUChars(arguments, &character, 1, 0, status);
}

/// ICU's own callback leaves out the characters that are invisible by default (U+200B, U+FEFF and the
/// like); they are characters too, and become the substitute like any other. `context` holds the code
/// page's peer mappings.
void writeSubstitute(const void* context, UConverterFromUnicodeArgs* arguments, const UChar*, int32_t,
                     UChar32 character, UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    const auto& mappings = *static_cast<const std::span<const PeerMapping>*>(context);
    const auto written = std::ranges::find(mappings, static_cast<char16_t>(character), &PeerMapping::character);
    if (written == mappings.end() || character > 0xFFFF) {
        ucnv_cbFromUWriteSub(arguments, 0, status);
    } else if (written->writtenAs != 0) {
        const UChar* source = &written->writtenAs;
        ucnv_cbFromUWriteUChars(arguments, &source, source + 1, 0, status);
    } else {
        ucnv_cbFromUWriteBytes(arguments, written->bytes.data(), static_cast<int32_t>(written->bytes.size()), 0,
                               status);
    }
}

/// ICU has IBM's tables for the DOS code pages and for 932, and IBM reads these three bytes as one another.
constexpr std::u16string_view kWindowsControls = u"\x1A\x1C\x7F";
constexpr std::u16string_view kIbmControls = u"\x1C\x7F\x1A";

void exchangeControls(std::span<UChar> text, std::u16string_view from, std::u16string_view to) {
    for (UChar& unit : text) {
        if (const size_t found = from.find(unit); found != std::u16string_view::npos) unit = to[found];
    }
}

bool hasIbmControls(UConverter* converter) {
    UErrorCode status = U_ZERO_ERROR;
    UChar decoded[2] = {};
    const int32_t length = ucnv_toUChars(converter, decoded, 2, "\x1A", 1, &status);
    ucnv_reset(converter);
    return U_SUCCESS(status) && length == 1 && decoded[0] == kIbmControls.front();
}

/// A single-byte code page whose ICU table is corrected by Microsoft's.
struct CorrectedTable {
    int codePage = 0;
    std::array<char16_t, 256> decoded{};
    /// The corrected characters that ICU would not write as their byte, in ascending order.
    std::vector<std::pair<char16_t, char>> encoded;
    /// The characters that ICU writes as a corrected byte, which now reads as another, in ascending
    /// order: they have no byte, and become the substitute.
    std::vector<char16_t> unwritable;

    std::optional<char> byteOf(char16_t character) const {
        const auto found = std::ranges::lower_bound(encoded, character, {}, &std::pair<char16_t, char>::first);
        if (found == encoded.end() || found->first != character) return std::nullopt;
        return found->second;
    }
};

std::vector<CorrectedTable> buildCorrectedTables();

const CorrectedTable* correctedTable(int codePage) {
    static const std::vector<CorrectedTable> kTables = buildCorrectedTables();
    const auto found = std::ranges::find(kTables, codePage, &CorrectedTable::codePage);
    return found == kTables.end() ? nullptr : &*found;
}

/// The characters that ICU's EUC-JP writes in NEC's or IBM's extension rows, which Python and iconv
/// do not read, where JIS X 0212 holds them too: ICU reads those three bytes as the character, and
/// the peers write and read them. In ascending order.
std::vector<std::pair<char16_t, std::string>> buildSupplementaryKanji() {
    std::vector<std::pair<char16_t, std::string>> written;
    const auto converter = openConverter(20932);
    if (converter.isNull()) return written;
    for (int first = 0xA1; first <= 0xFE; ++first) {
        for (int second = 0xA1; second <= 0xFE; ++second) {
            const std::string bytes = {'\x8F', static_cast<char>(first), static_cast<char>(second)};
            UErrorCode status = U_ZERO_ERROR;
            UChar character[2] = {};
            const int32_t length = ucnv_toUChars(converter.getAlias(), character, 2, bytes.data(), 3, &status);
            if (U_FAILURE(status) || length != 1 || character[0] == u'\uFFFD' || U16_IS_SURROGATE(character[0])) {
                continue;
            }
            char icu[8] = {};
            status = U_ZERO_ERROR;
            const int32_t size = ucnv_fromUChars(converter.getAlias(), icu, sizeof icu, character, 1, &status);
            const auto lead = static_cast<unsigned char>(icu[0]);
            // Rows 9 to 15 and 85 to 94 of JIS X 0208 are empty: NEC's and IBM's characters stand there.
            const bool isExtension = (lead >= 0xA9 && lead <= 0xAF) || lead >= 0xF5;
            if (U_SUCCESS(status) && size == 2 && isExtension) written.emplace_back(character[0], bytes);
        }
    }
    std::ranges::sort(written);
    return written;
}

std::span<const std::pair<char16_t, std::string>> supplementaryKanji(int codePage) {
    if (codePage != 20932 && codePage != 51932) return {};
    static const std::vector<std::pair<char16_t, std::string>> kWritten = buildSupplementaryKanji();
    return kWritten;
}

/// One side of a conversion: a code page, read into UTF-16 or written from it a block at a time.
class Converter {
public:
    /// Without `corrected`, the converter has ICU's table alone.
    Converter(int codePage, icu::LocalUConverterPointer converter, bool corrected = true)
        : converter_(std::move(converter)),
          ibmControls_(hasIbmControls(converter_.getAlias())),
          table_(corrected ? correctedTable(codePage) : nullptr),
          peer_(peerMappings(codePage)),
          isHz_(codePage == kHzCodePage),
          isIso2022Kr_(codePage == kIso2022KrCodePage),
          supplementary_(supplementaryKanji(codePage)) {
        UErrorCode status = U_ZERO_ERROR;
        ucnv_setToUCallBack(converter_.getAlias(), writeReplacementCharacter, &peer_, nullptr, nullptr, &status);
        ucnv_setFromUCallBack(converter_.getAlias(), writeSubstitute, &peer_, nullptr, nullptr, &status);
        ucnv_setSubstString(converter_.getAlias(), u"?", 1, &status);
        status_ = status;
    }

    /// Reads from the start of `text` into `units`, and removes what it read; `isDone` once nothing of
    /// the text is left, also inside ICU, which is given at most `pieceSize` bytes of it at once.
    /// False on failure.
    bool decode(std::string_view& text, std::span<UChar> units, size_t pieceSize, size_t& length, bool& isDone) {
        if (table_) {
            length = std::min(text.size(), units.size());
            for (size_t index = 0; index < length; ++index) {
                units[index] = table_->decoded[static_cast<unsigned char>(text[index])];
            }
            text.remove_prefix(length);
            isDone = text.empty();
            return true;
        }
        const char* source = text.data();
        UChar* target = units.data();
        UErrorCode status = U_ZERO_ERROR;
        // ICU refuses more than 2 GiB at once. A character cut at the end of a piece waits inside it.
        const size_t piece = std::min(text.size(), pieceSize);
        const bool isLast = piece == text.size();
        ucnv_toUnicode(converter_.getAlias(), &target, units.data() + units.size(), &source, text.data() + piece,
                       nullptr, static_cast<UBool>(isLast), &status);
        isDone = isLast && status != U_BUFFER_OVERFLOW_ERROR;
        if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
        length = static_cast<size_t>(target - units.data());
        text.remove_prefix(static_cast<size_t>(source - text.data()));
        if (ibmControls_) exchangeControls(units.first(length), kIbmControls, kWindowsControls);
        if (isIso2022Kr_) {
            for (UChar& unit : units.first(length)) {
                const auto found = std::ranges::find(kKoreanExchanges, unit, &Exchange::icu);
                if (found != std::end(kKoreanExchanges)) unit = found->peer;
            }
        }
        return U_SUCCESS(status);
    }

    /// Appends `units` to `bytes`; `isLast` ends the text. False on failure. `units` may be changed.
    bool encode(std::span<UChar> units, bool isLast, std::string& bytes) {
        if (ibmControls_) exchangeControls(units, kWindowsControls, kIbmControls);
        if (isHz_) {
            const size_t start = bytes.size();
            const bool isEncoded = encodeWithIcu(units, isLast, bytes);
            writeNeededModeSwitches(bytes, start, isLast);
            return isEncoded;
        }
        if (isIso2022Kr_) {
            for (UChar& unit : units) {
                if (const auto peer = std::ranges::find(kKoreanExchanges, unit, &Exchange::peer);
                    peer != std::end(kKoreanExchanges)) {
                    unit = peer->icu;
                } else if (std::ranges::find(kKoreanExchanges, unit, &Exchange::icu) != std::end(kKoreanExchanges)) {
                    unit = u'?';
                }
            }
            const size_t start = bytes.size();
            const bool isEncoded = encodeWithIcu(units, isLast, bytes);
            placeDoubleByteMappings(bytes, start);
            return isEncoded;
        }
        if (!supplementary_.empty()) return encodeWithSupplementary(units, isLast, bytes);
        if (!table_) return encodeWithIcu(units, isLast, bytes);
        for (UChar& unit : units) {
            if (std::ranges::binary_search(table_->unwritable, unit)) unit = u'?';
        }
        // A single-byte code page keeps no state, so the corrected characters can go between the pieces.
        while (true) {
            const auto corrected =
                std::ranges::find_if(units, [&](UChar unit) { return table_->byteOf(unit).has_value(); });
            const auto before = units.first(static_cast<size_t>(corrected - units.begin()));
            if (corrected == units.end()) return encodeWithIcu(before, isLast, bytes);
            if (!encodeWithIcu(before, true, bytes)) return false;
            bytes += *table_->byteOf(*corrected);
            units = units.subspan(before.size() + 1);
        }
    }

    bool isValid() const { return U_SUCCESS(status_); }
    UConverter* get() const { return converter_.getAlias(); }

    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

private:
    /// ICU's HZ begins with a switch to ASCII, in which a text starts already, and writes a tilde in GB
    /// mode as in ASCII, without leaving GB mode; RFC 1843 has neither, and readers refuse both. So ICU's
    /// switches only tell which mode its bytes are meant in, and the switches written are the ones the
    /// bytes need, a text ending in ASCII. Goes over the bytes from `start` on, which ICU has just
    /// written, keeping its place between calls.
    void writeNeededModeSwitches(std::string& bytes, size_t start, bool isLast) {
        std::string kept;
        kept.reserve(bytes.size() - start + 4);
        const auto switchTo = [&](bool isGb) {
            if (hz_.isWrittenGb != isGb) kept += isGb ? "~{" : "~}";
            hz_.isWrittenGb = isGb;
        };
        for (const char byte : std::string_view(bytes).substr(start)) {
            if (hz_.afterTilde) {
                hz_.afterTilde = false;
                if (byte == '{' || byte == '}') {
                    hz_.isMeantGb = byte == '{';
                } else {
                    switchTo(false);
                    kept += {'~', byte};
                }
            } else if (hz_.isMeantGb && hz_.inPair) {
                hz_.inPair = false;
                kept += byte;
            } else if (byte == '~') {
                // Held back until the next byte tells what it begins, perhaps in the next call.
                hz_.afterTilde = true;
            } else {
                switchTo(hz_.isMeantGb);
                hz_.inPair = hz_.isMeantGb;
                kept += byte;
            }
        }
        if (isLast) {
            if (hz_.afterTilde) kept += '~';
            switchTo(false);
        }
        bytes.replace(start, std::string::npos, kept);
    }

    /// EUC-JP keeps no state, so the characters of JIS X 0212 can go between the pieces that ICU writes.
    bool encodeWithSupplementary(std::span<UChar> units, bool isLast, std::string& bytes) {
        const auto bytesOf = [&](UChar unit) -> const std::string* {
            const auto found =
                std::ranges::lower_bound(supplementary_, unit, {}, &std::pair<char16_t, std::string>::first);
            return found == supplementary_.end() || found->first != unit ? nullptr : &found->second;
        };
        while (true) {
            const auto written = std::ranges::find_if(units, [&](UChar unit) { return bytesOf(unit) != nullptr; });
            const auto before = units.first(static_cast<size_t>(written - units.begin()));
            if (written == units.end()) return encodeWithIcu(before, isLast, bytes);
            if (!encodeWithIcu(before, true, bytes)) return false;
            bytes += *bytesOf(*written);
            units = units.subspan(before.size() + 1);
        }
    }

    /// Writes each marked mapping that ICU has just written, from `start` on, in the mode that the text
    /// is in there, keeping track of that mode between calls.
    void placeDoubleByteMappings(std::string& bytes, size_t start) {
        const std::string_view added = std::string_view(bytes).substr(start);
        if (added.find(kDoubleByteMark) == std::string_view::npos) {
            if (const size_t last = added.find_last_of("\x0E\x0F"); last != std::string_view::npos) {
                isDoubleByte_ = added[last] == '\x0E';
            }
            return;
        }
        std::string kept;
        kept.reserve(added.size() + 2);
        for (size_t index = 0; index < added.size(); ++index) {
            if (added.substr(index).starts_with(kDoubleByteMark) && index + kDoubleByteMark.size() + 1 < added.size()) {
                const std::string_view pair = added.substr(index + kDoubleByteMark.size(), 2);
                kept += isDoubleByte_ ? std::string(pair) : '\x0E' + std::string(pair) + '\x0F';
                index += kDoubleByteMark.size() + 1;
                continue;
            }
            if (added[index] == '\x0E' || added[index] == '\x0F') isDoubleByte_ = added[index] == '\x0E';
            kept += added[index];
        }
        bytes.replace(start, std::string::npos, kept);
    }

    bool encodeWithIcu(std::span<const UChar> units, bool isLast, std::string& bytes) {
        constexpr size_t kBlockSize = 64 * 1024;
        // Room for all of a short piece, so that a text of many corrected characters stays linear.
        const size_t room = std::min<size_t>(
            kBlockSize, UCNV_GET_MAX_BYTES_FOR_STRING(units.size(), ucnv_getMaxCharSize(converter_.getAlias())));
        const UChar* source = units.data();
        const UChar* const end = units.data() + units.size();
        UErrorCode status = U_BUFFER_OVERFLOW_ERROR;
        while (status == U_BUFFER_OVERFLOW_ERROR) {
            const size_t start = bytes.size();
            bytes.resize(start + room);
            char* target = bytes.data() + start;
            status = U_ZERO_ERROR;
            ucnv_fromUnicode(converter_.getAlias(), &target, bytes.data() + bytes.size(), &source, end, nullptr,
                             static_cast<UBool>(isLast), &status);
            bytes.resize(static_cast<size_t>(target - bytes.data()));
        }
        return U_SUCCESS(status);
    }

    icu::LocalUConverterPointer converter_;
    bool ibmControls_;
    const CorrectedTable* table_;
    std::span<const PeerMapping> peer_;
    bool isHz_;
    bool isIso2022Kr_;
    bool isDoubleByte_ = false;  ///< ISO-2022-KR's bytes are in its double-byte mode.
    std::span<const std::pair<char16_t, std::string>> supplementary_;
    struct {
        bool isMeantGb = false;    ///< ICU's bytes are in GB mode.
        bool isWrittenGb = false;  ///< The bytes written are.
        bool afterTilde = false;
        bool inPair = false;
    } hz_;
    UErrorCode status_ = U_ZERO_ERROR;
};

/// Fills `table.unwritable`, from what ICU writes for every character of the Basic Multilingual Plane:
/// these tables have no other.
void findUnwritable(CorrectedTable& table) {
    std::array<bool, 256> isCorrected{};
    for (const Mapping& mapping : kMicrosoftMappings) {
        if (mapping.codePage == table.codePage) isCorrected[mapping.byte] = true;
    }
    std::vector<UChar> characters;
    for (char32_t character = 1; character <= 0xFFFF; ++character) {
        if (!U_IS_SURROGATE(character)) characters.push_back(static_cast<UChar>(character));
    }
    std::vector<UChar> units = characters;
    Converter icu(table.codePage, openConverter(table.codePage), false);
    std::string written;
    // One byte for each character, the substitute included, so that they line up.
    if (!icu.encode(units, true, written) || written.size() != characters.size()) return;
    for (size_t index = 0; index < characters.size(); ++index) {
        const auto byte = static_cast<unsigned char>(written[index]);
        const char16_t character = characters[index];
        if (isCorrected[byte] && table.decoded[byte] != character && !table.byteOf(character)) {
            table.unwritable.push_back(character);
        }
    }
}

std::vector<CorrectedTable> buildCorrectedTables() {
    std::vector<CorrectedTable> tables;
    for (const Mapping& mapping : kMicrosoftMappings) {
        if (tables.empty() || tables.back().codePage != mapping.codePage)
            tables.push_back({mapping.codePage, {}, {}, {}});
    }
    for (CorrectedTable& table : tables) {
        Converter icu(table.codePage, openConverter(table.codePage), false);
        for (int byte = 0; byte < 256; ++byte) {
            const char single = static_cast<char>(byte);
            std::string_view text(&single, 1);
            size_t length = 0;
            bool isDone = false;
            UChar unit = 0xFFFD;
            icu.decode(text, {&unit, 1}, 1, length, isDone);
            table.decoded[byte] = length == 1 ? unit : u'\uFFFD';
        }
        for (const Mapping& mapping : kMicrosoftMappings) {
            if (mapping.codePage == table.codePage) table.decoded[mapping.byte] = mapping.character;
        }
        for (const Mapping& mapping : kMicrosoftMappings) {
            if (mapping.codePage != table.codePage) continue;
            // Where ICU writes the character as a byte that now reads as that character, it may stay.
            UChar character = mapping.character;
            std::string written;
            icu.encode({&character, 1}, true, written);
            const bool isKept =
                written.size() == 1 && table.decoded[static_cast<unsigned char>(written[0])] == mapping.character;
            if (!isKept && !table.byteOf(mapping.character)) {
                table.encoded.emplace_back(mapping.character, static_cast<char>(mapping.byte));
                std::ranges::sort(table.encoded);
            }
        }
    }
    for (CorrectedTable& table : tables) findUnwritable(table);
    return tables;
}

}  // namespace

bool isCodePageKnown(int codePage) {
    return openConverter(codePage).isValid();
}

std::optional<std::string> convertCodePage(std::string_view text, int fromCodePage, int toCodePage, size_t pieceSize) {
    auto fromIcu = openConverter(fromCodePage);
    auto toIcu = openConverter(toCodePage);
    if (fromIcu.isNull() || toIcu.isNull()) return std::nullopt;
    Converter from(fromCodePage, std::move(fromIcu));
    Converter to(toCodePage, std::move(toIcu));
    if (!from.isValid() || !to.isValid()) return std::nullopt;

    // The text passes through UTF-16 a block at a time, so that its length is not bound by ICU's 32 bits.
    constexpr size_t kPivotSize = 32 * 1024;
    // A byte never makes more than two units; ICU holds back what does not fit, all the same.
    std::vector<UChar> pivot(std::min(kPivotSize, 2 * text.size() + 2));
    std::string converted;
    // Most conversions keep the length.
    converted.reserve(text.size());
    for (bool isDone = false; !isDone;) {
        size_t length = 0;
        if (!from.decode(text, pivot, pieceSize, length, isDone)) return std::nullopt;
        if (!to.encode(std::span(pivot).first(length), isDone, converted)) return std::nullopt;
    }
    // A host may keep many results, such as converted names: each holds about its own size.
    if (converted.capacity() - converted.size() > converted.size() / 8) converted.shrink_to_fit();
    return converted;
}

}  // namespace platform
