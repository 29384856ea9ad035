/*
 * Exercises the data converter, with one operation per run picked by the first input byte modulo
 * the number of operations: byte 8 modulo 6 is 2, the MIME header. Unpacking and code page
 * conversion only have to survive arbitrary bytes, while the header, equivalence and gzip cases
 * check a property of the result and abort through fail when it is broken.
 */
#include <cstdlib>
#include <iostream>

#include <qz/text/ics_data_converter.h>

#include "support/services.h"

namespace {

/// The first byte chooses what the rest goes through.
enum Operation : uint8_t { Ungzip, Unzip, MimeHeader, CodePages, GzipRoundTrip, Equivalence, kOperations };

constexpr int kCodePages[] = {65001, 1252, 437, 852, 864, 875, 932, 936, 949, 950, 12000, 50220, 20866, 37};

[[noreturn]] void fail(const char* what) {
    std::cerr << what << '\n';
    std::abort();
}

/// Outside its encoded words a header holds printable ASCII and the separators alone.
bool isSafeHeader(const std::string& header) {
    for (const char byte : header) {
        const auto value = static_cast<unsigned char>(byte);
        // Carriage return and line feed are refused too, so a header folded over several lines
        // would fail.
        if ((value < 0x20 && byte != '\t') || value >= 0x7F) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ICSDataConverter& converter = *test::app()->obtainCSDataConverterFactory()->obtainCSDataConverter();
    if (size == 0) return 0;
    // Skipping the first byte relies on the check for empty input above.
    const std::string input(data + 1, data + size);
    const COBuffer buffer(input.data(), input.size());
    switch (data[0] % kOperations) {
        case Ungzip:
        case Unzip:
            // Input that is not a valid archive may be refused with a standard exception; anything
            // else thrown ends the run.
            try {
                delete (data[0] % kOperations == Ungzip ? converter.ungzipBuffer(buffer)
                                                        : converter.unzipBuffer(buffer));
            } catch (const std::exception&) {
            }
            break;
        case MimeHeader:
            if (!isSafeHeader(converter.encodeMIMEHeader(input, "UTF-8"))) fail("A raw byte in a header");
            break;
        case CodePages:
            // Two bytes pick the code pages and the rest is the text, which may be empty. With 14
            // entries, bytes 1 and 16 convert from 1252 to 437.
            if (input.size() >= 2) {
                const int from = kCodePages[static_cast<uint8_t>(input[0]) % std::size(kCodePages)];
                const int to = kCodePages[static_cast<uint8_t>(input[1]) % std::size(kCodePages)];
                converter.convertCodePage(input.substr(2), from, to);
            }
            break;
        case Equivalence: {
            // Two texts, split where the input is split in half; equivalence is symmetric and reflexive.
            const std::string first = input.substr(0, input.size() / 2);
            // For an odd length the second text is the longer one: 5 bytes give 2 and 3. The cut
            // may fall inside a multibyte character.
            const std::string second = input.substr(input.size() / 2);
            for (const auto form :
                 {QZ::DataConverter::NormalizationForm::NFC, QZ::DataConverter::NormalizationForm::NFKC}) {
                if (converter.isUnicodeEquivalent(first, second, form) !=
                    converter.isUnicodeEquivalent(second, first, form)) {
                    fail("Equivalence is not symmetric");
                }
                if (!first.empty() && !converter.isUnicodeEquivalent(first, first, form)) fail("A text is not itself");
            }
            break;
        }
        case GzipRoundTrip: {
            const auto packed = test::own(converter.gzipBuffer(buffer));
            COBuffer* unpacked = converter.ungzipBuffer(*packed);
            // A null result counts as empty, so it passes for empty input alone.
            if ((unpacked ? std::string(unpacked->view()) : std::string()) != input) fail("gzip lost data");
            delete unpacked;
            break;
        }
    }
    return 0;
}
