/*
 * Turns XML text, buffers or files into COXml objects, writes such objects back to files, and
 * streams a file as events to a handler. The parsing overloads and file loading meet in one
 * template, and both kinds of saving meet in one routine. Event reading pulls chunks from a file
 * stream and pushes them into an EventParser until the file ends, an error comes up or the host
 * cancels. Results are int codes with 0 for success, but a read error while a whole file is loaded
 * is thrown.
 */
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <qz/core/libqz_tools_file.h>
#include <qz/files/ics_file_service.h>
#include <qz/files/ics_file_stream.h>
#include <qz/text/ics_data_converter.h>
#include <qz/xml/ics_xml_service.h>

#include "core/errors.h"
#include "core/own.h"
#include "xml/event_parser.h"

namespace {

using QZ::FileStream::OpenType;

// Also the answer to a null document, a null handler and a tree that cannot be printed, not just
// to malformed input.
constexpr char kNotValid[] = "Not a valid XML.";
constexpr int64_t kDefaultChunkSize = 8192;

std::string readToEnd(std::FILE* file) {
    std::string content;
    std::array<char, 16 * 1024> block;
    while (const size_t count = std::fread(block.data(), 1, block.size(), file)) content.append(block.data(), count);
    // fread returns 0 both at the end of the file and on a failure, so without this check a
    // half-read file would pass as whole.
    if (std::ferror(file)) throw std::runtime_error("error reading stream");
    return content;
}

/// A comment or CDATA section that a host wrote may hold a CR LF, to which a text-mode stream would add a CR.
std::string withBareLineFeeds(QZ::ICSAppFactory* app, const std::string& text) {
    return app->obtainCSDataConverterFactory()->obtainCSDataConverter()->convertToLFLineEndings(text);
}

/// The byte-order marks that the file stream hides, in its order, with the encodings they name.
constexpr QZ::Xml::HiddenMark kByteOrderMarks[] = {{"\xEF\xBB\xBF", "UTF-8", true},
                                                   {"\xFE\xFF", "UTF-16BE", true},
                                                   {{"\xFF\xFE\0\0", 4}, "UTF-32LE"},
                                                   {"\xFF\xFE", "UTF-16LE", true},
                                                   {{"\0\0\xFE\xFF", 4}, "UTF-32BE"},
                                                   {"+/v8-", "UTF-7"},
                                                   {"+/v8", "UTF-7"},
                                                   {"+/v9", "UTF-7"},
                                                   {"+/v+", "UTF-7"},
                                                   {"+/v/", "UTF-7"},
                                                   {"\x84\x31\x95\x33", "GB18030"}};

/// The byte-order mark at the start of the file, if it has one. Once the stream has hidden the
/// mark, the parser cannot see it.
QZ::Xml::HiddenMark hiddenMarkOf(const std::string& path) {
    const Handle<std::FILE, qzCloseFile> file(qzOpenFile(path, "rb"));
    std::array<char, 5> start{};
    // A file that cannot be opened counts as zero bytes, which match no mark.
    const size_t count = file ? std::fread(start.data(), 1, start.size(), file.get()) : 0;
    const std::string_view bytes(start.data(), count);
    // The first match wins, so a longer mark must stand before its own prefix: FF FE 00 00 would
    // otherwise be taken for the UTF-16LE mark FF FE.
    for (const QZ::Xml::HiddenMark& mark : kByteOrderMarks) {
        if (bytes.starts_with(mark.bytes)) return mark;
    }
    return {};
}

/// The pace of a reading, which a host with an import record sets and watches.
class Progress {
public:
    // The cast gives null for a null info and for one of another type; the reading then keeps the
    // default chunk size and cannot be cancelled.
    explicit Progress(STXMLReaderEventHandlerInfo* info)
        : import_(dynamic_cast<STImportXMLReaderEventHandlerInfo*>(info)) {}

    // A size of zero or less falls back to 8192. The record is consulted on each call, so a host
    // may change the size between chunks.
    int64_t chunkSize() const { return import_ && import_->chunkSize > 0 ? import_->chunkSize : kDefaultChunkSize; }
    bool isCancelled() const { return import_ && import_->cancel; }

    void countChunk() {
        if (import_) import_->fedCount += chunkSize();
    }

private:
    STImportXMLReaderEventHandlerInfo* import_;
};

class CSXmlService final : public ICSXmlService {
public:
    explicit CSXmlService(QZ::ICSAppFactory* app) : app_(app) {}

    int parseXml(const COBuffer* buffer, COXml** out) override { return parse(buffer, out); }
    int parseXml(const char* text, COXml** out) override { return parse(text, out); }
    int parseXml(const std::string& text, COXml** out) override { return parse(text, out); }

    int loadXmlFile(const std::string& path, COXml** out) override {
        const Handle<std::FILE, qzCloseFile> file(qzOpenFile(path, "rb"));
        return file ? parse(readToEnd(file.get()), out) : fail(app_, "Cannot open XML file.");
    }

    int saveXmlFile(COXml* xml, const std::string& path, bool overwrite) override {
        return xml ? save(*xml, xml->obtainXmlString(), path, overwrite) : fail(app_, kNotValid);
    }

    int saveXmlFilePretty(COXml* xml, const std::string& path, bool overwrite) override {
        return xml ? save(*xml, xml->obtainXmlStringPretty(), path, overwrite) : fail(app_, kNotValid);
    }

    int readXmlFileEvents(const std::string& path, ICSXmlReaderEventHandler* handler, int codePage) override {
        const auto stream = own(app_->obtainCSFileStreamFactory()->create());
        if (const int error = stream->openFile(path, OpenType::Read, true)) return error;
        // The handler factory makes none, which a host may pass on.
        if (!handler) return fail(app_, kNotValid);

        QZ::Xml::EventParser parser(*handler, codePage, hiddenMarkOf(path));
        const Feeding feeding = feed(*stream, parser, *handler);
        // Runs after a failed or cancelled feeding too, so the parser is told that the input has
        // ended before the outcome is chosen.
        const bool isComplete = parser.finish();
        // A cancelled reading carries error 0 and so returns success, whatever finish said about
        // the cut-off document.
        if (feeding.error || feeding.wasCancelled) return feeding.error;
        return isComplete ? 0 : fail(app_, kNotValid);
    }

private:
    /// How the feeding of a file ended; all zero when it reached the end.
    struct Feeding {
        int error = 0;
        bool wasCancelled = false;
    };

    template <class Source>
    int parse(const Source& source, COXml** out) {
        *out = new COXml(source);
        // The object is already in *out, so the caller receives it, and has to release it, along
        // with an error code too.
        return (*out)->getIsValidXml() ? 0 : fail(app_, kNotValid);
    }

    // The refusals come first, so a save that is turned down never opens the target for writing.
    int save(COXml& xml, const std::string& text, const std::string& path, bool overwrite) {
        if (!overwrite && own(app_->obtainCSFileServiceFactory()->create())->isFile(path)) {
            return fail(app_, "XML File already exist.");
        }
        // Only a tree too deep to be read back prints as nothing.
        if (text.empty() && xml.obtainFirstNode()) return fail(app_, kNotValid);

        const auto stream = own(app_->obtainCSFileStreamFactory()->create());
        const std::string lines = withBareLineFeeds(app_, text);
        if (const int error = stream->openFile(path, OpenType::Write, false)) return error;
        if (const int error = stream->write(lines.data(), lines.size())) return error;
        return stream->closeFile();
    }

    Feeding feed(ICSFileStream& stream, QZ::Xml::EventParser& parser, ICSXmlReaderEventHandler& handler) {
        Progress progress(handler.obtainReaderInfo());
        do {
            COBuffer* buffer = nullptr;
            const int error = stream.readBuffer(buffer, progress.chunkSize());
            // Taken over before the error is looked at, so the buffer is released on each way out
            // of this turn.
            const auto chunk = own(buffer);
            // An empty chunk marks the end of the file: if each read fills its chunk, 20000 bytes
            // at the default size come as 8192, 8192, 3616 and then 0.
            if (error || chunk->getLength() == 0) return {.error = error};
            if (!parser.feed(chunk->view())) return {.error = fail(app_, kNotValid)};
            progress.countChunk();
        } while (!progress.isCancelled());

        // Reached when the host asked to stop by the time a chunk was parsed; the flag is not
        // looked at before the first chunk.
        handler.handleCancelled();
        return {.wasCancelled = true};
    }

    QZ::ICSAppFactory* const app_;
};

}  // namespace

ICSXmlService* CSXmlServiceFactory::create() {
    return new CSXmlService(app_);
}
