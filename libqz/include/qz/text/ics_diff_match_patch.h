#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <qz/core/ics_factory.h>

namespace QZ::DiffMatchPatch {

enum class DiffOperation : int {
    Insert,  ///< Only in the second text.
    Delete,  ///< Only in the first text.
    Equal,
};

}  // namespace QZ::DiffMatchPatch

struct QZ_API STDiff {
    std::string text;
    QZ::DiffMatchPatch::DiffOperation operation = QZ::DiffMatchPatch::DiffOperation::Equal;

    bool operator==(const STDiff&) const = default;
};

/// Compares texts. Holds no state; any thread may call any operation.
class QZ_API ICSDiffMatchPatch {
public:
    virtual ~ICSDiffMatchPatch() = default;

    /// Tells where a piece of UTF-8 was cut inside a character; -1 stands for a clean end.
    ///
    /// `first` is the number of stray bytes in front, or 0 when the piece is shorter than its first
    /// character. `second` is where the last character begins, if that is cut short or followed by stray
    /// bytes. A text in which no character begins gives (0, 0) up to four bytes, and (-1, -1) beyond.
    virtual std::pair<int64_t, int64_t> checkUTF8Boundaries(const std::string& text) = 0;

    /// The pieces, in text order, that turn `text1` into `text2`: all but the insertions make up the first
    /// text, and all but the deletions the second. Any bytes are accepted.
    ///
    /// The result is meant to be read, and is not the shortest. No piece splits a character of valid UTF-8;
    /// common text that would end inside one, or with a combining mark, may be reported as replaced in
    /// full. What is still uncompared after an hour is reported as replaced too, and so is a part in which
    /// the texts are unrelated, such that 16,384 edits pass fewer than 65,536 of their characters: telling
    /// what little they share would take the square of their length.
    virtual std::vector<STDiff> obtainDiffs(const std::string& text1, const std::string& text2) = 0;
};

class QZ_API ICSDiffMatchPatchFactory : public ICSFactory {
public:
    /// Every call also sets the C locale of the whole process to "en_US.UTF-8", where that is installed.
    /// No other thread may be using the locale meanwhile.
    virtual ICSDiffMatchPatch* create() = 0;
};

class QZ_API CSDiffMatchPatchFactory : public QZ::CSBoundFactory<ICSDiffMatchPatchFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSDiffMatchPatch* create() override;
};
