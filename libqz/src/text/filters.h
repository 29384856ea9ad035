#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <cryptopp/cryptlib.h>

#include <qz/text/ics_data_converter.h>

/// The Crypto++ objects behind the data converter, set up for its formats.
namespace filters {

enum class Kind { ToHex, FromHex, ToBase32, FromBase32, ToBase64, FromBase64, Gzip, Gunzip, Zip, Unzip };

using Filter = std::unique_ptr<CryptoPP::BufferedTransformation>;
using Hash = std::unique_ptr<CryptoPP::HashTransformation>;

/// The filter keeps its output until something is attached to it.
Filter make(Kind kind);

/// Both are null for an unknown algorithm.
Hash makeHash(QZ::DataConverter::HMACAlgorithm algorithm);
Hash makeHmac(QZ::DataConverter::HMACAlgorithm algorithm, std::string_view key);

/// Everything that the filter makes of `input`.
std::string run(Kind kind, std::string_view input);

/// The same in a new buffer; null when the filter makes nothing.
COBuffer* runIntoBuffer(Kind kind, std::string_view input);

/// The raw digest of all that `hash` has been given.
std::string finish(CryptoPP::HashTransformation& hash);

}  // namespace filters
