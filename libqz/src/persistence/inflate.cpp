/*
 * Unpacks gzip data to a file or into memory while holding the output to a `WriteBudget`, and
 * keeps small unpacked documents at hand by name. `gunzipWithin` and `gunzipToMemory` share the
 * loop of `inflateFile` and differ in where the pieces go and in what they do when one is refused.
 * The budget is passed by reference, so many calls can draw on one total. `UnpackedDocuments`
 * keeps a count of the bytes it holds, which has to change with every entry added or removed.
 */
#include "persistence/inflate.h"

#include <memory>
#include <tuple>

#include <zlib.h>

#include "platform/file.h"
#include "platform/file_system.h"

namespace persistence {
namespace {

constexpr size_t kChunk = 64 * 1024;
// Adding 16 to the window bits makes zlib expect a gzip header and trailer rather than its own.
constexpr int kGzipWindow = 16 + MAX_WBITS;

class Inflater {
public:
    Inflater() { isReady_ = inflateInit2(&stream_, kGzipWindow) == Z_OK; }
    ~Inflater() {
        if (isReady_) inflateEnd(&stream_);
    }
    // A copy would end the same zlib state twice.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    explicit operator bool() const { return isReady_; }
    z_stream& stream() { return stream_; }

private:
    // Zeroed, which selects zlib's default allocator and leaves `avail_in` at 0, so that the loop
    // begins with a read.
    z_stream stream_{};
    bool isReady_ = false;
};

enum class Outcome { Done, Damaged, TooLarge, Unwritable };

/// Inflates `input` into `write`, which takes each piece of output and returns false to stop.
template <class Write>
Outcome inflateFile(platform::File& input, WriteBudget& budget, Write write) {
    Inflater inflater;
    if (!inflater) return Outcome::Damaged;
    z_stream& stream = inflater.stream();
    // Never cleared: only what a read or the inflater put there is used. A load inflates thousands of
    // small documents, and clearing both would cost more than inflating them.
    const auto in = std::make_unique_for_overwrite<char[]>(kChunk);
    const auto out = std::make_unique_for_overwrite<char[]>(kChunk);
    bool isBetweenMembers = false;  // At the end of a member, where another or padding may follow.
    bool isPadding = false;
    bool hasMember = false;
    while (true) {
        if (stream.avail_in == 0) {
            const auto count = input.read({in.get(), kChunk});
            if (!count) return Outcome::Damaged;
            // The end of the input is a success only after a complete member: an empty file and
            // one cut off inside a member both count as damaged.
            if (*count == 0) return hasMember && (isBetweenMembers || isPadding) ? Outcome::Done : Outcome::Damaged;
            stream.next_in = reinterpret_cast<Bytef*>(in.get());
            stream.avail_in = static_cast<uInt>(*count);
        }
        if (isBetweenMembers || isPadding) {
            // A gzip member cannot begin with a zero byte, so a zero here starts padding, and from
            // then on nothing but zeros may follow, across later reads too.
            if (isPadding || *stream.next_in == 0) {
                isPadding = true;
                for (; stream.avail_in > 0; ++stream.next_in, --stream.avail_in) {
                    if (*stream.next_in != 0) return Outcome::Damaged;
                }
                continue;
            }
            // Another member follows directly. The reset readies the same inflater for it, and its
            // output is appended to that of the one before.
            if (inflateReset(&stream) != Z_OK) return Outcome::Damaged;
            isBetweenMembers = false;
        }
        hasMember = true;
        stream.next_out = reinterpret_cast<Bytef*>(out.get());
        stream.avail_out = static_cast<uInt>(kChunk);
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return Outcome::Damaged;
        // This result is harmless when input or output space has run out, since the next round
        // supplies more. With both left over, the inflater is stuck and the loop would not end.
        if (result == Z_BUF_ERROR && stream.avail_in > 0 && stream.avail_out > 0) return Outcome::Damaged;
        const size_t produced = kChunk - stream.avail_out;
        // The budget is charged before the piece is handed on, so `write` does not see a byte
        // beyond the limit.
        if (!budget.take(produced)) return Outcome::TooLarge;
        if (produced > 0 && !write(std::string_view(out.get(), produced))) return Outcome::Unwritable;
        if (result == Z_STREAM_END) isBetweenMembers = true;
    }
}

}  // namespace

void UnpackedDocuments::hold(const std::string& name, std::string bytes) {
    // The former entry goes first: its bytes then no longer count against the limit, `emplace`
    // would not replace it, and a refusal below must not leave the outdated text behind.
    forget(name);
    // A byte order mark or a zero byte is read differently from a file: those stay on disk alone.
    if (bytes.size() > kMostHeld - held_ || bytes.starts_with("\xEF\xBB\xBF") ||
        bytes.find('\0') != std::string::npos) {
        return;
    }
    held_ += bytes.size();
    documents_.emplace(name, std::move(bytes));
}

void UnpackedDocuments::forget(const std::string& name) {
    std::ignore = take(name);
}

// Hands the document over and drops the entry, so a second call for the same name returns nothing.
std::optional<std::string> UnpackedDocuments::take(const std::string& name) {
    auto entry = documents_.extract(name);
    if (!entry) return std::nullopt;
    held_ -= entry.mapped().size();
    return std::move(entry.mapped());
}

bool WriteBudget::take(size_t bytes) {
    // Comparing before subtracting keeps `left_` from wrapping around. With 100 left, taking 60
    // leaves 40; asking for 50 then fails and still leaves 40.
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
}

int gunzipWithin(const Context& context, const std::string& source, const std::string& destination,
                 WriteBudget& budget) {
    const std::string paths = source + ':' + destination;
    platform::File input = platform::File::open(source, platform::File::Mode::Read);
    if (!input) return context.fail("ungzip_file:" + paths, "Not able to ungzip the file.");
    platform::File output = platform::File::open(destination, platform::File::Mode::Write);
    if (!output) return context.fail("ungzip_file:" + paths, "Not able to ungzip the file.");
    const Outcome outcome = inflateFile(input, budget, [&](std::string_view bytes) { return output.write(bytes); });
    // The file is closed before any removal, and a failed close counts as a failed unpacking even
    // when all pieces were written.
    const bool isClosed = output.close();
    if (outcome == Outcome::Done && isClosed) return 0;
    // A partial result is not left behind, but a destination that is not a regular file, such as a
    // device, is not removed.
    if (platform::isRegularFile(destination)) platform::removeFile(destination);
    if (outcome == Outcome::TooLarge) {
        return context.fail("package_expands_too_much: " + paths, kExpandsTooMuch);
    }
    return context.fail("ungzip_file:" + paths, "Not able to ungzip the file.");
}

// Returns 0 with the text in `plain`, an error id, or nothing when the output is larger than
// `most`, which is not logged as a failure.
std::optional<int> gunzipToMemory(const Context& context, const std::string& source, const std::string& destination,
                                  WriteBudget& budget, size_t most, std::string& plain) {
    platform::File input = platform::File::open(source, platform::File::Mode::Read);
    if (!input) return context.fail("ungzip_file:" + source + ':' + destination, "Not able to ungzip the file.");
    const WriteBudget before = budget;
    plain.clear();
    const Outcome outcome = inflateFile(input, budget, [&](std::string_view bytes) {
        // `plain` stays within `most`, so the subtraction cannot wrap. With `most` at 100000, a
        // first piece of 65536 leaves 34464, and a second full piece is refused.
        if (bytes.size() > most - plain.size()) return false;
        plain.append(bytes);
        return true;
    });
    if (outcome == Outcome::Done) return 0;
    plain.clear();
    plain.shrink_to_fit();
    if (outcome == Outcome::Unwritable) {
        // The pieces inflated so far are refunded, so that unpacking the same source to a file
        // afterwards is not charged twice.
        budget = before;
        return std::nullopt;
    }
    if (outcome == Outcome::TooLarge) {
        return context.fail("package_expands_too_much: " + source + ':' + destination, kExpandsTooMuch);
    }
    return context.fail("ungzip_file:" + source + ':' + destination, "Not able to ungzip the file.");
}

}  // namespace persistence
