/*
 * Writes JSON to a file, either step by step or as whole trees, in compact or pretty form. Each
 * value, key or bracket call ends in `step`, which runs it on the printer in use and turns a
 * refusal or lost output into an error code. `write` sends a tree there as a series of printer
 * events, and `Checked` vets the events before RapidJSON emits text. The file is opened by the
 * first `beginWriting` and closed by its matching `endWriting` or the destructor; steps outside
 * that span fail.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include <qz/files/ics_file_service.h>
#include <qz/json/ics_json_writer.h>

#include "core/errors.h"
#include "json/document.h"
#include "json/json_files.h"
#include "json/messages.h"

namespace {

using namespace QZ::Json;

/// A printer that refuses an impossible step before writing any of it.
template <class Printer>
class Checked : public Printer {
public:
    using Printer::Printer;

    // RapidJSON emits the comma or colon before it looks at the number, so NaN and infinity must
    // be turned down here, while the text is still untouched.
    bool Double(double value) { return std::isfinite(value) && Printer::Double(value); }
    // Nothing deeper than the parser reads is written.
    bool StartObject() { return depth() < kMaxDepth && Printer::StartObject(); }
    bool StartArray() { return depth() < kMaxDepth && Printer::StartArray(); }
    // `Accept` passes a member count and the writer's own calls pass none; it is not used.
    // `isAtRoot` has to be tested first, because `isInArray` reads the top level, which an empty
    // stack lacks.
    bool EndObject(rapidjson::SizeType = 0) { return !isAtRoot() && !isInArray() && Printer::EndObject(); }
    bool EndArray(rapidjson::SizeType = 0) { return !isAtRoot() && isInArray() && Printer::EndArray(); }

    bool isAtRoot() const { return this->level_stack_.Empty(); }
    // The stack gives its size in bytes: two open containers make 2 * sizeof(Level), hence a depth
    // of 2.
    size_t depth() const { return this->level_stack_.GetSize() / sizeof(typename Printer::Level); }

private:
    bool isInArray() const { return this->level_stack_.template Top<typename Printer::Level>()->inArray; }
};

class CSJsonWriter final : public ICSJsonWriter {
public:
    CSJsonWriter(QZ::ICSAppFactory* app, std::string path, bool overwrite, bool append, bool pretty)
        : app_(app), path_(std::move(path)), overwrite_(overwrite), append_(append), pretty_(pretty) {}

    // A failure to close goes unreported here, so a caller that must know whether its text arrived
    // has to call `endWriting`.
    ~CSJsonWriter() override { close(); }

    // Calls nest: begin, begin, end, end takes the count through 1, 2, 1, 0, and just the first
    // and last touch the file. A begin whose open failed counts too, and needs its own end before
    // another attempt.
    int beginWriting() override { return ++beginCount_ == 1 ? open() : 0; }

    int endWriting() override {
        // A surplus end leaves the count at zero instead of taking it below.
        if (beginCount_ == 0 || --beginCount_ > 0) return 0;
        return close() ? 0 : fail(app_, kCannotWrite);
    }

    int writeStartObject() override {
        return step([](auto& out) { return out.StartObject(); });
    }
    int writeEndObject() override {
        return step([](auto& out) { return out.EndObject(); });
    }
    int writeStartArray() override {
        return step([](auto& out) { return out.StartArray(); });
    }
    int writeEndArray() override {
        return step([](auto& out) { return out.EndArray(); });
    }

    int writeJsonValue(ICOJsonValue* value) override { return value ? write(Access::valueOf(*value)) : writeNull(); }

    // The printer tells a key from a value by its position in the object, so a key goes out like
    // any string.
    int writeKey(const std::string& key) override { return writeString(key); }
    int writeKeyJsonValue(const std::string& key, ICOJsonValue* value) override {
        // A value that would be refused is refused before its key is written.
        if (value) {
            const Value& tree = Access::valueOf(*value);
            // Nothing is written by this step, which serves to reach the printer's depth. With
            // three containers open the tree may take kMaxDepth - 3 levels; the subtraction cannot
            // wrap, since `Checked` opens nothing past kMaxDepth.
            if (const int error = step([&](auto& out) { return isNestedWithin(tree, kMaxDepth - out.depth()); })) {
                return error;
            }
        }
        return writeMember(key, &CSJsonWriter::writeJsonValue, value);
    }
    int writeKeyString(const std::string& key, const std::string& value) override {
        return writeMember(key, &CSJsonWriter::writeString, value);
    }
    int writeKeyInt(const std::string& key, int value) override { return writeKeyInt64(key, value); }
    int writeKeyInt64(const std::string& key, int64_t value) override {
        return writeMember(key, &CSJsonWriter::writeInt64, value);
    }
    int writeKeyUInt(const std::string& key, unsigned int value) override { return writeKeyUInt64(key, value); }
    int writeKeyUInt64(const std::string& key, uint64_t value) override {
        return writeMember(key, &CSJsonWriter::writeUInt64, value);
    }
    int writeKeyDouble(const std::string& key, double value, int maxDecimalPlaces) override {
        return writeMember(key, &CSJsonWriter::writeDouble, value, maxDecimalPlaces);
    }
    // Widening is exact, so 0.1f arrives as about 0.1000000015, and a large `maxDecimalPlaces` can
    // let the extra digits show.
    int writeKeyFloat(const std::string& key, float value, int maxDecimalPlaces) override {
        return writeKeyDouble(key, value, maxDecimalPlaces);
    }
    int writeKeyBool(const std::string& key, bool value) override {
        return writeMember(key, &CSJsonWriter::writeBool, value);
    }
    int writeKeyNull(const std::string& key) override { return writeMember(key, &CSJsonWriter::writeNull); }

    int writeJson(ICOJsonValue* value) override { return writeJsonValue(value); }
    // The Value refers to the caller's characters without copying them, which is enough as it is
    // gone when the call returns.
    int writeString(const std::string& value) override { return write(Value(value.data(), lengthOf(value))); }
    int writeInt(int value) override { return write(Value(value)); }
    int writeInt64(int64_t value) override { return write(Value(value)); }
    int writeUInt(unsigned int value) override { return write(Value(value)); }
    int writeUInt64(uint64_t value) override { return write(Value(value)); }

    int writeDouble(double value, int maxDecimalPlaces) override {
        return step([&](auto& out) {
            // Zero or a negative limit counts as one decimal place.
            out.SetMaxDecimalPlaces(std::max(maxDecimalPlaces, 1));
            return out.Double(value);
        });
    }

    int writeFloat(float value, int maxDecimalPlaces) override { return writeDouble(value, maxDecimalPlaces); }
    int writeBool(bool value) override { return write(Value(value)); }
    int writeNull() override { return write(Value()); }

private:
    using Compact = Checked<CompactPrinter<FileOutput>>;
    using Pretty = Checked<PrettyPrinter<FileOutput>>;

    int open() {
        if (!overwrite_ && !append_ && own(app_->obtainCSFileServiceFactory()->create())->isFile(path_)) {
            return fail(app_, kAlreadyExists);
        }
        // `overwrite_` wins when both flags are set; "a" is used for append alone.
        output_ = FileOutput::open(path_, append_ && !overwrite_ ? "a" : "w");
        if (!output_) return fail(app_, kCannotOpenToWrite);

        if (pretty_) {
            printer_.emplace(std::in_place_type<Pretty>, *output_);
        } else {
            printer_.emplace(std::in_place_type<Compact>, *output_);
        }
        return 0;
    }

    /// False when some of the text was lost.
    bool close() {
        // The printer writes into `*output_`, so it has to go first.
        printer_.reset();
        // Moving leaves `output_` null, so a second close finds nothing open and succeeds.
        const auto output = std::move(output_);
        return !output || output->close();
    }

    /// Runs `action` on the printer in use.
    template <class Action>
    int step(Action action) {
        const auto run = [&](auto& out) {
            const bool isWritten = action(out);
            // An empty level stack means that a root value is complete, so its text goes out now
            // rather than at close.
            if (out.isAtRoot()) output_->Flush();
            // Output is buffered, so a failed write may surface some steps after the one whose
            // text was lost, and then fails each later step too.
            return isWritten && !output_->hasFailed();
        };
        return printer_ && std::visit(run, *printer_) ? 0 : fail(app_, kCannotWrite);
    }

    /// A tree that would end deeper than the parser reads is refused before any of it is written.
    int write(const Value& value) {
        // `Accept` calls the methods of `Checked`, not those they hide, so the values inside a
        // tree are vetted as well.
        return step([&](auto& out) { return isNestedWithin(value, kMaxDepth - out.depth()) && value.Accept(out); });
    }

    template <class WriteValue, class... Arguments>
    int writeMember(const std::string& key, WriteValue writeValue, const Arguments&... arguments) {
        if (const int error = writeKey(key)) return error;
        return (this->*writeValue)(arguments...);
    }

    QZ::ICSAppFactory* const app_;
    const std::string path_;
    const bool overwrite_;
    const bool append_;
    const bool pretty_;
    int beginCount_ = 0;
    // Both exist exactly while the file is open.
    std::unique_ptr<FileOutput> output_;
    std::optional<std::variant<Compact, Pretty>> printer_;
};

}  // namespace

ICSJsonWriter* CSJsonWriterFactory::create(const std::string& path, bool overwrite, bool append, bool pretty) {
    // The file is not touched until `beginWriting`, so a bad path or an existing file is reported
    // there.
    return new CSJsonWriter(app_, path, overwrite, append, pretty);
}
