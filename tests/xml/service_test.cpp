/*
 * Saves, loads and streams XML files through ICSXmlService, and has Python's ElementTree and
 * xmllint judge many of the same files. For event reading, the fixture's read() writes the bytes
 * to a file and passes it to the service with a Recorder, which turns the events into one short
 * trace string that the tests compare whole. The Recorder lives as long as its test, so its
 * settings, its byte count and its collected errors carry over from one read to the next, while
 * read() clears the trace. Tests that call readXmlFileEvents directly on the shared recorder more
 * than once clear the trace themselves.
 */
#include <functional>
#include <future>

#include <gmock/gmock.h>

#include <qz/qz.h>

#include "support/files.h"
#include "support/process.h"
#include "support/services.h"
#include "support/xml_counter.h"

namespace {

using namespace std::string_literals;

// Failed parses, failed event reads and refused saves share this message, so tests that must know
// the reason look into recorder.errors as well.
constexpr char kNotValid[] = "Not a valid XML.";

/// Cancels at an element named "cancel", and throws at one named "throw".
struct Recorder : ICSXmlReaderEventHandler {
    // The reader and the test share this one object: the test sets chunkSize before a read, a
    // handler can set cancel during it, and fedCount is read from it afterwards.
    STXMLReaderEventHandlerInfo* obtainReaderInfo() override { return &info; }
    void handleStartDocument() override { trace += '^'; }
    void handleEndDocument() override { trace += '$'; }
    void handleCancelled() override { trace += '!'; }
    // The name is left out, as the brackets alone show the nesting: <a k="v">x</a> is traced as
    // ^a(k=v;'x')$.
    void handleEndElement(const std::string&) override { trace += ')'; }
    void handleElementText(const std::string& text) override { trace += '\'' + text + '\''; }
    void handleElementCData(COBuffer* data) override { trace += '[' + data->toString() + ']'; }
    // Messages add up over reads, so a test clears them before a read whose message it checks.
    void handleError(const std::string& message) override { errors += message; }

    void handleStartElement(const std::string& name, const Attributes& attributes) override {
        // Thrown before the trace is touched, so the element that throws leaves no mark in it.
        if (name == "throw") throw std::domain_error(name);
        if (name == "cancel") info.cancel = true;
        trace += name + '(';
        // Each attribute ends in one semicolon, which lets tests count the attributes by counting
        // semicolons, as long as no value or text holds one.
        for (const auto& [key, value] : attributes) trace += key + '=' + value + ';';
    }

    STImportXMLReaderEventHandlerInfo info;
    std::string trace;
    std::string errors;
};

class XmlService : public testing::Test {
protected:
    static std::string messageOf(int error) { return test::takeError(error).message; }

    // The default code page is UTF-8. The result is the service's error number, 0 for success.
    int read(const std::string& bytes, int codePage = 65001) {
        test::writeFile(path, bytes);
        recorder.trace.clear();
        return service->readXmlFileEvents(path, &recorder, codePage);
    }

    const std::unique_ptr<ICSXmlService> service = test::own(test::app()->obtainCSXmlServiceFactory()->create());
    const test::TempDirectory folder;
    // Built from "folder", so it must stay declared after it: members are initialized in the order
    // of their declaration.
    const std::string path = folder / "data.xml";
    Recorder recorder;
};

/// A node of `type` appended to `parent`, with `value`.
ICOXmlNode* addNode(ICOXmlNode& parent, COXmlNodeType type, const std::string& name, const std::string& value = "") {
    ICOXmlNode* node = parent.addNode();
    node->writeType(type);
    node->writeName(name);
    node->writeValue(value);
    return node;
}

TEST_F(XmlService, LoadsWhatItSaved) {
    COXml xml("<a><b/></a>");
    // The last argument says whether an existing file may be replaced. This first save creates the
    // file, so the next one must fail and leave the indented text as it is.
    ASSERT_EQ(service->saveXmlFilePretty(&xml, path, false), 0);
    EXPECT_EQ(messageOf(service->saveXmlFile(&xml, path, false)), "XML File already exist.");
    EXPECT_EQ(test::readFile(path), "<a>\r\n\t<b/>\r\n</a>\r\n\r\n");
    // The device opens for writing, but each write to it fails for want of space, so the error has
    // to come from the writing and not from the opening.
    EXPECT_NE(messageOf(service->saveXmlFile(&xml, "/dev/full", true)), "");

    COXml* loaded = nullptr;
    ASSERT_EQ(service->loadXmlFile(path, &loaded), 0);
    // The indentation that the file holds is white space between elements, which loading drops, so
    // the compact form comes back.
    EXPECT_EQ(test::own(loaded)->obtainXmlString(), "<a><b/></a>");
}

TEST_F(XmlService, LoadingAndSavingAddsNoCarriageReturns) {
    const std::string text = "<a k=\"1\r\n2\">3\r\n4<!--5\r\n6--></a>";
    // The CR LF in the attribute comes back as the single reference &#10;, while text and comment
    // have their line feeds written as CR LF again. Were the carriage returns of the text kept on
    // loading, every load and save would add one more.
    test::writeFile(path, text);
    COXml* loaded = nullptr;
    ASSERT_EQ(service->loadXmlFile(path, &loaded), 0);
    // The temporary owner lives until the end of this statement, so the document outlasts the
    // save.
    ASSERT_EQ(service->saveXmlFile(test::own(loaded).get(), path, true), 0);
    // The attribute's value holds the carriage return and the line feed as read, which references keep.
    // A reader gives a line feed for each CR LF; a reference keeps a carriage return.
    EXPECT_EQ(test::readFile(path), "<a k=\"1&#10;2\">3\r\n4<!--5\r\n6--></a>");
}

TEST_F(XmlService, LineEndsReadAsThePeersReadThem) {
    // As another program may write them, and as a save writes a host's values.
    COXml built;
    ICOXmlNode* root = addNode(built, COXmlNodeType::Element, "r");
    addNode(*root, COXmlNodeType::Element, "a", "line one\nline two");
    addNode(*root, COXmlNodeType::Element, "b", "x\ry\r\nz");
    ASSERT_EQ(service->saveXmlFile(&built, folder / "saved.xml", true), 0);
    // In "b" the two references give carriage returns that stay, and the CR LF after the second
    // reads as one line feed: x, CR, y, CR, LF, z. That is the value "x\ry\r\nz" that the built
    // tree holds.
    test::writeFile(folder / "foreign.xml", "<r>\r\n<a>line one\r\nline two</a><b>x&#13;y&#13;\r\nz</b></r>");

    constexpr char kReader[] = R"(
import sys, xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
sys.stdout.write(repr([root.find('a').text, root.find('b').text]))
)";
    // A raw string, because Python's repr prints the line ends as backslash escapes.
    const std::string expected = R"(['line one\nline two', 'x\ry\r\nz'])";
    for (const std::string file : {"saved.xml", "foreign.xml"}) {
        const std::string at = folder / file;
        EXPECT_EQ(test::run({QZ_TEST_PYTHON, "-c", kReader, at}).output, expected) << file;

        COXml* loaded = nullptr;
        ASSERT_EQ(service->loadXmlFile(at, &loaded), 0) << file;
        const auto owner = test::own(loaded);
        COXml parsed(test::readFile(at));
        // One tree comes from the file loader and the other from the parser given the raw bytes,
        // and both have to treat line ends alike.
        for (COXml* document : {loaded, &parsed}) {
            EXPECT_EQ(document->obtainFirstNode()->findNode("a")->obtainValue(), "line one\nline two") << file;
            EXPECT_EQ(document->obtainFirstNode()->findNode("b")->obtainValue(), "x\ry\r\nz") << file;
        }
        EXPECT_EQ(service->readXmlFileEvents(at, &recorder, 65001), 0);
        EXPECT_EQ(recorder.trace, "^r(a('line one\nline two')b('x\ry\r\nz'))$") << file;
        recorder.trace.clear();
    }
}

TEST_F(XmlService, AWrittenValueIsWhatIsSaved) {
    const std::string text =
        "<r><name>old</name><blank> </blank><mixed>a<b/>c</mixed><elements><b/></elements>"
        "<cdata><![CDATA[old]]></cdata></r>";
    constexpr char kReader[] = R"(
import sys, xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
sys.stdout.write(repr([root.find(name).text for name in sys.argv[2:]]))
)";
    test::writeFile(path, text);
    COXml* loaded = nullptr;
    ASSERT_EQ(service->loadXmlFile(path, &loaded), 0);
    const auto owner = test::own(loaded);
    COXml parsed(text);
    for (COXml* xml : {&parsed, loaded}) {
        std::vector<std::string> names;
        // The children differ in what the new value has to replace: a text, white space alone, a
        // text followed by an element, no text at all, and a CDATA section. With no text there,
        // the value goes in front of the first child, as in <elements>new<b/></elements>. The
        // section stays a section.
        for (ICOXmlNode* node = xml->obtainFirstNode()->obtainFirstNode(); node; node = node->obtainNextNode()) {
            node->writeValue("new");
            EXPECT_EQ(node->obtainValue(), "new") << node->obtainName();
            names.push_back(node->obtainName());
        }
        ASSERT_EQ(service->saveXmlFile(xml, path, true), 0);
        std::vector<std::string> command = {QZ_TEST_PYTHON, "-c", kReader, path};
        command.insert(command.end(), names.begin(), names.end());
        // ElementTree's "text" is what stands before the first child element, so for "mixed" it is
        // "new" and the "c" after <b/> does not count.
        EXPECT_EQ(test::run(command).output, "['new', 'new', 'new', 'new', 'new']");
        EXPECT_EQ(xml->obtainXmlString(),
                  "<r><name>new</name><blank>new</blank><mixed>new<b/>c</mixed>"
                  "<elements>new<b/></elements><cdata><![CDATA[new]]></cdata></r>");
    }
}

TEST_F(XmlService, AValueIsWhatIsSavedWhateverTheOrderOfTheEdits) {
    constexpr char kReader[] = R"(
import sys, xml.etree.ElementTree as tree
sys.stdout.write(repr([element.text or '' for element in tree.parse(sys.argv[1]).getroot()]))
)";
    COXml xml("<r><removed>x<b/></removed><emptied>x</emptied><child>old</child></r>");
    ICOXmlNode* root = xml.obtainFirstNode();
    // A value written before the element has children is kept when it gains some.
    ICOXmlNode* built = addNode(*root, COXmlNodeType::Element, "built", "v");
    addNode(*built, COXmlNodeType::Element, "b");
    // This takes out the text "x" and leaves <b/>, so the element's value must become empty and
    // not linger from the parse.
    root->findNode("removed")->removeFirstNode();
    root->findNode("emptied")->removeAllNodes();
    // Writes to the text node under "child", not to the element, whose value must follow.
    root->findNode("child")->obtainFirstNode()->writeValue("new");

    ASSERT_EQ(service->saveXmlFile(&xml, path, true), 0);
    std::string reported = "[";
    for (ICOXmlNode* node = root->obtainFirstNode(); node; node = node->obtainNextNode()) {
        // Builds the list the way Python's repr prints it, which works here because no value holds
        // a quote or a control character. The bracket alone has size 1, so the first entry gets no
        // comma.
        reported += (reported.size() > 1 ? ", '" : "'") + node->obtainValue() + "'";
    }
    EXPECT_EQ(reported + "]", "['', '', 'new', 'v']");
    // ElementTree gives None for an element without text, which the script turns into '' to match
    // the empty value.
    EXPECT_EQ(test::run({QZ_TEST_PYTHON, "-c", kReader, path}).output, reported + "]") << test::readFile(path);
}

TEST_F(XmlService, ReportsWhatItCannotLoad) {
    COXml* loaded = nullptr;
    // Nothing has written the file yet, and the next call names a directory: both count as files
    // that cannot be opened.
    EXPECT_EQ(messageOf(service->loadXmlFile(path, &loaded)), "Cannot open XML file.");
    EXPECT_EQ(messageOf(service->loadXmlFile(folder.path(), &loaded)), "Cannot open XML file.");
    // This file opens, but reading it from the start fails. Such a failure is thrown and not
    // returned as an error number, and the caller's pointer stays null.
    EXPECT_THROW(service->loadXmlFile("/proc/self/mem", &loaded), std::runtime_error);
    EXPECT_EQ(loaded, nullptr);
    // What a failed load leaves is no document to save.
    EXPECT_EQ(messageOf(service->saveXmlFile(loaded, path, true)), kNotValid);
    EXPECT_EQ(messageOf(service->saveXmlFilePretty(loaded, path, true)), kNotValid);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(test::takeError(service->readXmlFileEvents(path, &recorder, 0)).code, "9001");
    // Nor is the handler that the library's factory makes, which is none, a reader of events.
    test::writeFile(path, "<a/>");
    ICSXmlReaderEventHandler* none = test::app()->obtainCSXmlReaderEventHandlerFactory()->create();
    EXPECT_EQ(messageOf(service->readXmlFileEvents(path, none, 65001)), kNotValid);
    std::filesystem::remove(path);

    EXPECT_EQ(messageOf(service->parseXml("<a>", &loaded)), kNotValid);
    // Unlike a failed load, a failed parse does hand over a document, marked as not valid, which
    // the caller has to own and free.
    EXPECT_FALSE(test::own(loaded)->getIsValidXml());
}

TEST_F(XmlService, OnlyLeavesDeliverTextWhateverTheChunkSize) {
    // Small chunks cut through tags, references and the CDATA marks, so the reader has to gather a
    // text across chunks before it delivers it.
    for (const int64_t chunkSize : {0, 1, 7}) {
        recorder.info.chunkSize = chunkSize;
        EXPECT_EQ(read("<n:a xmlns:n='urn:n' n:k='&amp;&#38;&lt;' l=''>lost<a> x&amp;y </a>lost<c> "
                       "\n</c><d>1<![CDATA[<]]></d>lost</n:a>"),
                  0);
        // Prefixes are gone from the names and the xmlns declaration is not listed. "lost" stands
        // beside child elements and is dropped, the white space in "c" arrives as an empty text,
        // and "1" with its CDATA section arrives as one piece of CDATA.
        EXPECT_EQ(recorder.trace, "^a(k=&&<;l=;a(' x&y ')c('')d([1<]))$");
    }
}

TEST_F(XmlService, DecodesTheNamedCodePage) {
    // The named code page wins over the declaration, as with KOI8-R, but a number that names no
    // code page leaves the choice to the declaration. The UTF-16 cases need the s suffix, since a
    // plain literal would end at its first zero byte. In them the bytes 2D 4E, low byte first, are
    // U+4E2D.
    const std::tuple<int, std::string, std::string> cases[] = {
        {936, "<a>\xD6\xD0\xCE\xC4</a>", "中文"},
        {1252, "<a>\x80\xE9</a>", "€é"},
        {1252, "<?xml version='1.0' encoding='KOI8-R'?><a>\x80\xE9</a>", "€é"},
        {12345, "<?xml version='1.0' encoding='windows-1252'?><a>\x80</a>", "€"},
        {1200, "\xFF\xFE<\0a\0>\0\x2D\x4E<\0/\0a\0>\0"s, "中"},
        {1201, "\0<\0a\0>\x4E\x2D\0<\0/\0a\0>"s, "中"}};
    for (const auto& [codePage, bytes, text] : cases) {
        // With one byte per chunk, characters of two bytes are split between chunks, and the
        // decoder has to keep the first half.
        for (const int64_t chunkSize : {0, 1}) {
            recorder.info.chunkSize = chunkSize;
            EXPECT_EQ(read(bytes, codePage), 0) << codePage << recorder.errors;
            EXPECT_EQ(recorder.trace, "^a('" + text + "')$");
        }
    }
}

TEST_F(XmlService, ReadsTheEncodingThatAByteOrderMarkNames) {
    // Python writes each file, and its own parser tells what the text is.
    constexpr char kWriter[] = R"(
import sys, xml.etree.ElementTree as tree
path, encoding = sys.argv[1], sys.argv[2]
text = '<a k="\u00e9">\u4e2d\u00e9\U0001F600</a>'
with open(path, 'wb') as file:
    file.write(text.encode(encoding) if encoding in ("utf-16", "utf-8-sig")
               else '\ufeff'.encode(encoding) + text.encode(encoding))
sys.stdout.write(tree.parse(path).getroot().text)
)";
    // Python's "utf-16" and "utf-8-sig" codecs write a mark of their own, so the script adds one
    // just for the other two. A second mark would be read as part of the text. The last character
    // lies beyond U+FFFF and takes a surrogate pair in UTF-16.
    for (const char* encoding : {"utf-16", "utf-16-be", "utf-16-le", "utf-8-sig"}) {
        const auto written = test::run({QZ_TEST_PYTHON, "-c", kWriter, path, encoding});
        ASSERT_EQ(written.exitCode, 0) << encoding;
        // Neither number names an encoding, so the mark has to settle it.
        for (const int codePage : {0, 12345}) {
            recorder.trace.clear();
            EXPECT_EQ(service->readXmlFileEvents(path, &recorder, codePage), 0) << encoding << recorder.errors;
            EXPECT_EQ(recorder.trace, "^a(k=é;'" + written.output + "')$") << encoding << ' ' << codePage;
        }
    }
}

TEST_F(XmlService, AByteOrderMarkAndADeclarationAreWeighedAsThePeersDo) {
    // Python writes each file, and its own parser says what the text is, or that there is none.
    constexpr char kWriter[] = R"(
import sys, xml.etree.ElementTree as tree
path, mark, encoding, declared = sys.argv[1:]
text = '<?xml version="1.0" encoding="' + declared + '"?><a>\u00e9</a>'
with open(path, 'wb') as file:
    file.write(('\ufeff' if mark == 'marked' else '').encode(encoding) + text.encode(encoding))
try:
    sys.stdout.write('read:' + tree.parse(path).getroot().text)
except tree.ParseError:
    sys.stdout.write('refused')
)";
    const std::array<std::array<const char*, 3>, 5> files = {{{"marked", "utf-8", "ISO-8859-1"},
                                                              {"marked", "utf-8", "UTF-16"},
                                                              {"marked", "utf-16-le", "ISO-8859-1"},
                                                              {"marked", "utf-16-le", "UTF-16"},
                                                              {"plain", "utf-8", "ISO-8859-1"}}};
    // The last file has no mark, so there the declaration decides, and the two UTF-8 bytes of the
    // accented letter read as two characters of ISO-8859-1.
    for (const auto& [mark, encoding, declared] : files) {
        const auto written = test::run({QZ_TEST_PYTHON, "-c", kWriter, path, mark, encoding, declared});
        ASSERT_EQ(written.exitCode, 0) << encoding << ' ' << declared;
        recorder.trace.clear();
        const int error = service->readXmlFileEvents(path, &recorder, 0);
        // Cuts the four bytes ^a(' from the front and the three bytes ')$ from the end. A trace
        // that holds one letter of two bytes has 9 bytes, and substr(4, 2) leaves the letter.
        const std::string outcome = error ? "refused" : recorder.trace.substr(4, recorder.trace.size() - 7);
        EXPECT_EQ(error ? outcome : "read:" + outcome, written.output) << mark << ' ' << encoding << ' ' << declared;
    }
}

TEST_F(XmlService, EventReadingBoundsTheDepth) {
    const auto readNested = [&](const std::string& text) {
        test::writeFile(path, text);
        test::XmlCounter counter;
        const int error = service->readXmlFileEvents(path, &counter, 0);
        // Pairs the message, empty for success, with the number of elements that were reported
        // before the read ended.
        return std::pair(error ? messageOf(error) : "", counter.started);
    };
    const auto nested = [](size_t depth) {
        std::string text;
        for (size_t level = 0; level < depth; ++level) text += "<a>";
        for (size_t level = 0; level < depth; ++level) text += "</a>";
        return text;
    };
    EXPECT_EQ(readNested(nested(QZ::Xml::kMaxDepth)), std::pair(std::string(), QZ::Xml::kMaxDepth));
    // One level too many is refused before its element is reported, so the count stays at the
    // bound.
    EXPECT_EQ(readNested(nested(QZ::Xml::kMaxDepth + 1)), std::pair(std::string(kNotValid), QZ::Xml::kMaxDepth));
    std::string opened;
    // With no end tags at all the file is also unfinished, but the count shows that reading stops
    // at the bound and does not go on to the end.
    for (int level = 0; level < 1'000'000; ++level) opened += "<a>";
    EXPECT_EQ(readNested(opened), std::pair(std::string(kNotValid), QZ::Xml::kMaxDepth));
}

TEST_F(XmlService, RefusesToSaveATreeTooDeepToReadBack) {
    COXml xml;
    ICOXmlNode* node = &xml;
    for (int level = 0; level < 100'000; ++level) node = node->addNode();
    EXPECT_EQ(messageOf(service->saveXmlFile(&xml, path, true)), kNotValid);
    EXPECT_EQ(messageOf(service->saveXmlFilePretty(&xml, path, true)), kNotValid);
}

TEST_F(XmlService, SavedValuesReadBackAsThePeersReadThem) {
    COXml xml;
    ICOXmlNode* root = addNode(xml, COXmlNodeType::Element, "r");
    ICOXmlAttribute* attribute = root->addAttribute();
    attribute->writeName("k");
    // A parser turns a literal line feed or tab in an attribute into a space, so the saver has to
    // write these as references for the value to survive.
    attribute->writeValue("a\nb\tc\rd \"'");
    for (const char* name : {"s", "t", "u"}) addNode(*root, COXmlNodeType::Element, name);
    // Values of nothing but white space look like indentation. They have to survive both saves,
    // the indented one included.
    root->findNode("s")->writeValue(" ");
    root->findNode("t")->writeValue("\t");
    root->findNode("u")->writeValue("  \n  ");
    // A CDATA section cannot hold "]]>", so the saver has to split this value over several
    // sections.
    addNode(*addNode(*root, COXmlNodeType::Element, "c"), COXmlNodeType::CData, "", "x]]>y]]>");

    // Python's reader is the judge of what the file holds.
    constexpr char kReader[] = R"(
import sys, xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
print(repr([root.get('k')] + [root.find(name).text for name in 's t u'.split()] + [root.find('c').text.strip()]))
)";
    // The script strips the text of "c", so white space that the indented save may put around the
    // sections does not matter. The added line feed is the one that Python's print writes.
    const std::string expected = R"(['a\nb\tc\rd "\'', ' ', '\t', '  \n  ', 'x]]>y]]>'])"
                                 "\n";
    // The second save replaces the file of the first, and so passes true.
    for (const auto save : {&ICSXmlService::saveXmlFile, &ICSXmlService::saveXmlFilePretty}) {
        ASSERT_EQ((*service.*save)(&xml, path, true), 0);
        EXPECT_EQ(test::run({QZ_TEST_PYTHON, "-c", kReader, path}).output, expected);
        EXPECT_EQ(test::run({"xmllint", "--noout", path}).exitCode, 0);

        COXml* loaded = nullptr;
        ASSERT_EQ(service->loadXmlFile(path, &loaded), 0);
        const auto owner = test::own(loaded);
        COXmlNode* loadedRoot = loaded->obtainFirstNode();
        EXPECT_EQ(loadedRoot->obtainFirstAttribute()->obtainValue(), "a\nb\tc\rd \"'");
        EXPECT_EQ(loadedRoot->findNode("s")->obtainValue(), " ");
        EXPECT_EQ(loadedRoot->findNode("t")->obtainValue(), "\t");
        // Text mode stores the line end as CR LF, which reads back as the line feed that was saved.
        EXPECT_EQ(loadedRoot->findNode("u")->obtainValue(), "  \n  ");
        // The sections that "]]>" was split into read back as one.
        EXPECT_EQ(loadedRoot->findNode("c")->obtainNodeSize(), 1);
        EXPECT_EQ(loadedRoot->findNode("c")->obtainValue(), "x]]>y]]>");
    }
}

TEST_F(XmlService, RefusesToSaveMarkupThatCannotHoldItsValue) {
    // Stands for no node type: it marks the cases that test an attribute's value and is not
    // written to any node.
    constexpr auto kAttribute = static_cast<COXmlNodeType>(-1);
    struct Case {
        COXmlNodeType type;
        std::string value;
        bool isBesideRoot = false;
    };
    // Written out as they are, these values would change the markup around them. The doctype
    // "r><injected/" would print as <!DOCTYPE r><injected/>, which is a doctype and an element,
    // and the comment "a-" would end in three dashes. Text and CDATA have no place beside the root
    // element, even when escaped. XML 1.0 cannot hold the control characters, not even as
    // references.
    for (const auto& [type, value, isBesideRoot] :
         std::vector<Case>{{COXmlNodeType::Comment, "a--b"},
                           {COXmlNodeType::Comment, "a-"},
                           {COXmlNodeType::ProcessingInstruction, "x?>y"},
                           {COXmlNodeType::Doctype, "r><injected/", true},
                           {COXmlNodeType::Doctype, "r [", true},
                           {COXmlNodeType::Doctype, "r [<!x>]>", true},
                           // Brackets in a literal count for one reader and not another.
                           {COXmlNodeType::Doctype, "r [<!ENTITY a \"[\">]]", true},
                           {COXmlNodeType::Doctype, "r [<!ENTITY a '['>]><i/><?p ]?", true},
                           {COXmlNodeType::Data, "x<y", true},
                           {COXmlNodeType::CData, "x", true},
                           {COXmlNodeType::Data, "a\x1B[0m"},
                           {COXmlNodeType::CData, "\x01"},
                           {COXmlNodeType::Comment, "\x1F"},
                           {kAttribute, "\x08"}}) {
        COXml xml;
        ICOXmlNode* root = addNode(xml, COXmlNodeType::Element, "r");
        if (type == kAttribute) {
            ICOXmlAttribute* attribute = root->addAttribute();
            attribute->writeName("k");
            attribute->writeValue(value);
        } else {
            ICOXmlNode* node = addNode(isBesideRoot ? static_cast<ICOXmlNode&>(xml) : *root, type, "p", value);
            // A doctype has its place before the root element.
            if (type == COXmlNodeType::Doctype) {
                // A node that has a parent cannot be added again, so it is taken out first. Left
                // after the root, the doctype would be refused for its place, and the case would
                // say nothing about its value.
                xml.removeNode(node);
                xml.addNodeToFront(node);
            }
        }
        EXPECT_EQ(messageOf(service->saveXmlFile(&xml, path, true)), kNotValid) << value;
        EXPECT_EQ(messageOf(service->saveXmlFilePretty(&xml, path, true)), kNotValid) << value;
        EXPECT_EQ(xml.obtainXmlString(), "") << value;
    }
    // What the markup holds whole is saved, and read back by the peers and by a load.
    COXml xml;
    // A quote inside a comment, a > inside a default value and a quote inside an instruction are
    // plain content, and a check that counted them as delimiters would refuse this valid doctype.
    const std::string doctype = "r [<!ENTITY e \"x\"><!-- don't --><!ATTLIST r k CDATA \"v>\"><?p \"?>]";
    addNode(xml, COXmlNodeType::Doctype, "", doctype);
    // White space is the one text that may stand beside the root element.
    addNode(xml, COXmlNodeType::Data, "", " \t\r\n");
    addNode(*addNode(xml, COXmlNodeType::Element, "r"), COXmlNodeType::Data, "", "\x7F\t");
    addNode(xml, COXmlNodeType::Comment, "", " after ");
    for (const auto save : {&ICSXmlService::saveXmlFile, &ICSXmlService::saveXmlFilePretty}) {
        ASSERT_EQ((*service.*save)(&xml, path, true), 0);
        EXPECT_EQ(test::run({"xmllint", "--noout", path}).exitCode, 0) << test::readFile(path);
        COXml* loaded = nullptr;
        ASSERT_EQ(service->loadXmlFile(path, &loaded), 0);
        EXPECT_THAT(test::own(loaded)->obtainXmlString(), testing::HasSubstr("<!DOCTYPE " + doctype + ">"));
    }
}

TEST_F(XmlService, RefusesToSaveADeclarationOrDoctypeOutOfPlace) {
    const auto declaration = [](ICOXmlNode& parent) {
        ICOXmlNode* node = addNode(parent, COXmlNodeType::Declaration, "");
        ICOXmlAttribute* version = node->addAttribute();
        version->writeName("version");
        version->writeValue("1.0");
    };
    // Both belong before the root element, the declaration first of all, and each at most once.
    const std::vector<std::function<void(COXml&, ICOXmlNode&)>> misplaced = {
        [](COXml& xml, ICOXmlNode&) { addNode(xml, COXmlNodeType::Doctype, "", "r"); },
        [](COXml&, ICOXmlNode& root) { addNode(root, COXmlNodeType::Doctype, "", "r"); },
        [&](COXml& xml, ICOXmlNode&) {
            // The document arrives with its root in place, so it is emptied and built anew. Both
            // doctypes then come before the root, and the second is the one thing wrong.
            xml.removeAllNodes();
            addNode(xml, COXmlNodeType::Doctype, "", "r");
            addNode(xml, COXmlNodeType::Doctype, "", "r");
            addNode(xml, COXmlNodeType::Element, "r");
        },
        [&](COXml& xml, ICOXmlNode&) { declaration(xml); },
        [&](COXml&, ICOXmlNode& root) { declaration(root); },
        [&](COXml& xml, ICOXmlNode&) {
            // Here too the tree is rebuilt, so that the declaration comes before the root and is
            // out of place because of the comment alone.
            xml.removeAllNodes();
            addNode(xml, COXmlNodeType::Comment, "", "c");
            declaration(xml);
            addNode(xml, COXmlNodeType::Element, "r");
        },
    };
    for (size_t i = 0; i < misplaced.size(); ++i) {
        COXml xml;
        misplaced[i](xml, *addNode(xml, COXmlNodeType::Element, "r"));
        EXPECT_EQ(messageOf(service->saveXmlFile(&xml, path, true)), kNotValid) << i;
        EXPECT_EQ(xml.obtainXmlStringPretty(), "") << i;
    }
    // The same pieces in an order that is allowed, with comments on both sides of the root, have
    // to pass, or the refusals above would prove little.
    COXml xml;
    declaration(xml);
    addNode(xml, COXmlNodeType::Comment, "", "c");
    addNode(xml, COXmlNodeType::Doctype, "", "r");
    addNode(xml, COXmlNodeType::Element, "r");
    addNode(xml, COXmlNodeType::Comment, "", "d");
    for (const auto save : {&ICSXmlService::saveXmlFile, &ICSXmlService::saveXmlFilePretty}) {
        ASSERT_EQ((*service.*save)(&xml, path, true), 0);
        EXPECT_EQ(test::run({"xmllint", "--noout", path}).exitCode, 0) << test::readFile(path);
    }
}

TEST_F(XmlService, RefusesToSaveNamesThatBreakTheirMarkup) {
    // Each would read back as other markup, or not at all.
    constexpr auto kAttribute = static_cast<COXmlNodeType>(-1);
    constexpr auto kRepeated = static_cast<COXmlNodeType>(-2);
    // The attribute name k="1" j would print as k="1" j="v", which reads back as two attributes.
    // "xml" in any mix of cases is reserved, as an instruction of that name would read as a
    // declaration. "p?" would put a question mark into the instruction's name.
    for (const auto& [type, name] :
         std::vector<std::pair<COXmlNodeType, std::string>>{{COXmlNodeType::Element, "a b"},
                                                            {COXmlNodeType::Element, "a>"},
                                                            {COXmlNodeType::Element, ""},
                                                            {kAttribute, "k=\"1\" j"},
                                                            {kAttribute, ""},
                                                            {kRepeated, "k"},
                                                            {COXmlNodeType::ProcessingInstruction, "xml"},
                                                            {COXmlNodeType::ProcessingInstruction, "XmL"},
                                                            {COXmlNodeType::ProcessingInstruction, "p?"},
                                                            {COXmlNodeType::ProcessingInstruction, ""}}) {
        COXml xml;
        ICOXmlNode* root = addNode(xml, COXmlNodeType::Element, "r");
        if (type == kAttribute) {
            ICOXmlAttribute* attribute = root->addAttribute();
            attribute->writeName(name);
            attribute->writeValue("v");
        } else if (type == kRepeated) {
            // Each of the two attributes is fine alone, but an element may not carry the same name
            // twice.
            for (const char* value : {"1", "2"}) {
                ICOXmlAttribute* attribute = root->addAttribute();
                attribute->writeName(name);
                attribute->writeValue(value);
            }
        } else {
            addNode(*root, type, name, "v");
        }
        EXPECT_EQ(messageOf(service->saveXmlFile(&xml, path, true)), kNotValid) << name;
        EXPECT_EQ(xml.obtainXmlStringPretty(), "") << name;
    }
    // Names of other scripts, prefixes and punctuation that names may hold are kept.
    COXml xml;
    ICOXmlNode* root = addNode(xml, COXmlNodeType::Element, "n:r\xC3\xA9");
    ICOXmlAttribute* attribute = root->addAttribute();
    attribute->writeName("_k.1-2");
    attribute->writeValue("v");
    // The name begins with "xml" but is not "xml", so a check of the first letters alone would
    // wrongly refuse it.
    addNode(*root, COXmlNodeType::ProcessingInstruction, "xml-stylesheet", "href='a'");
    ASSERT_EQ(service->saveXmlFile(&xml, path, true), 0);
    EXPECT_EQ(test::run({"xmllint", "--noout", path}).exitCode, 0);
}

TEST_F(XmlService, DepthIsBoundedWhateverTheNodesBetween) {
    // Each element's first child is a text, so the next element is reached as a sibling.
    for (const size_t depth : {size_t{2000}, size_t{300'000}}) {
        COXml mixed;
        ICOXmlNode* node = &mixed;
        for (size_t level = 0; level < depth; ++level) {
            // "node" moves on to the new element, which then gets its text before the next round
            // adds a deeper element after it.
            node = addNode(*node, COXmlNodeType::Element, "e");
            addNode(*node, COXmlNodeType::Data, "", "x");
        }
        EXPECT_EQ(messageOf(service->saveXmlFile(&mixed, path, true)), kNotValid) << depth;
        EXPECT_EQ(messageOf(service->saveXmlFilePretty(&mixed, path, true)), kNotValid) << depth;
    }
    // Nodes typed as documents print only their children, so such a chain writes one element.
    COXml documents;
    ICOXmlNode* node = &documents;
    // These nodes write no tags, so the depth that counts is that of the elements printed: one
    // here, under 100,000 nodes.
    for (int level = 0; level < 100'000; ++level) node = addNode(*node, COXmlNodeType::Document, "");
    addNode(*node, COXmlNodeType::Element, "a");
    ASSERT_EQ(service->saveXmlFile(&documents, path, true), 0);
    EXPECT_EQ(test::readFile(path), "<a/>");
}

TEST_F(XmlService, EventReadingBoundsTheAttributesOfAnElement) {
    const auto attributes = [](size_t count, const std::string& prefix) {
        std::string text;
        // The value holds an equals sign, so counting those signs would give twice the number of
        // attributes. It is also not empty, which a declaration of a namespace prefix requires.
        for (size_t i = 0; i < count; ++i) text += ' ' + prefix + std::to_string(i) + "='urn:='";
        return text;
    };
    const size_t most = 1000;
    // Markup that only looks like a tag counts for nothing.
    const std::string many = "<e" + attributes(2 * most, "a") + "/>";
    // Each part holds 2000 would-be attributes inside a comment, a CDATA section or an
    // instruction. Added to the real tag of 1000, they must not lead to a refusal.
    const std::string disguised = "<!--" + many + "--><![CDATA[" + many + "]]><?p " + many + "?>";
    EXPECT_EQ(read("<r><e" + attributes(most, "a") + "/>" + disguised + "</r>"), 0) << recorder.errors;
    EXPECT_EQ(std::ranges::count(recorder.trace, ';'), most);

    // Larger than any file below, so each arrives in a single chunk and the bound has to hold
    // within it, not just between chunks.
    recorder.info.chunkSize = 10 * 1024 * 1024;
    // The last case mixes 500 namespace declarations with 501 attributes. Neither passes 1000
    // alone, but they count together and make 1001.
    for (const std::string& tooMany : {attributes(most + 1, "a"), attributes(200'000, "a"),
                                       attributes(most / 2, "xmlns:n") + attributes(most / 2 + 1, "a")}) {
        recorder.errors.clear();
        EXPECT_EQ(messageOf(read("<r><e" + tooMany + "/></r>")), kNotValid);
        EXPECT_THAT(recorder.errors, testing::HasSubstr("more than 1000 attributes"));
    }
}

TEST_F(XmlService, EventReadingCountsDeclaredDefaultsAsAttributes) {
    const auto declarations = [](size_t count, bool eachApart) {
        std::string text = "<!ATTLIST r";
        for (size_t i = 0; i < count; ++i) {
            // With "eachApart" the list is closed and a new one opened for the same element after
            // each attribute, so a count kept per list would stay at one.
            text += " a" + std::to_string(i) + " CDATA \"x\"" + (eachApart ? "><!ATTLIST r" : "");
        }
        // Attributes without a default add nothing to a tag.
        return text + " b CDATA #IMPLIED c CDATA #REQUIRED>";
    };
    const size_t most = 1000;
    EXPECT_EQ(read("<!DOCTYPE r [" + declarations(most, false) + "]><r/>"), 0) << recorder.errors;
    EXPECT_EQ(std::ranges::count(recorder.trace, ';'), most);
    for (const bool eachApart : {false, true}) {
        for (const size_t count : {most + 1, size_t{200'000}}) {
            recorder.errors.clear();
            // Refused where they are declared, before any element that they apply to.
            const std::string text = "<!DOCTYPE x [" + declarations(count, eachApart) + "]><x><r/></x>";
            EXPECT_EQ(messageOf(read(text)), kNotValid);
            EXPECT_THAT(recorder.errors, testing::HasSubstr("more than 1000 attributes"));
            EXPECT_EQ(recorder.trace, "^");
        }
    }
    // With the attributes of its tag, an element's defaults may not pass the bound either.
    const auto tag = [](size_t count) {
        std::string text = "<r";
        // The names begin with "z" and the defaults' with "a", so no written attribute replaces a
        // default and the two counts add up: 500 and 500 pass, 500 and 501 do not.
        for (size_t i = 0; i < count; ++i) text += " z" + std::to_string(i) + "='1'";
        return text + "/>";
    };
    const std::string half = "<!DOCTYPE r [" + declarations(most / 2, false) + "]>";
    EXPECT_EQ(read(half + tag(most / 2)), 0) << recorder.errors;
    EXPECT_EQ(messageOf(read(half + tag(most / 2 + 1))), kNotValid);

    // Defaults cost a tag no bytes, so all they add may not pass the bytes of the document.
    const std::string eight = "<!DOCTYPE r [<!ATTLIST e" + std::string(" a CDATA 'x' b CDATA 'x'") +
                              " c CDATA 'x' d CDATA 'x' f CDATA 'x' g CDATA 'x' h CDATA 'x' i CDATA 'x'>]><r>";
    std::string spelledOut;
    std::string bare;
    for (int i = 0; i < 10'000; ++i) {
        // Eight defaults on each of 10,000 elements make 80,000 added attributes. This tag has 14
        // bytes, so the document has over 140,000 and may have them. The bare tag has 4, which
        // gives little more than 40,000, and is refused.
        spelledOut += "<e k='12345'/>";
        bare += "<e/>";
    }
    EXPECT_EQ(read(eight + spelledOut + "</r>"), 0) << recorder.errors;
    recorder.errors.clear();
    EXPECT_EQ(messageOf(read(eight + bare + "</r>")), kNotValid);
    EXPECT_THAT(recorder.errors, testing::HasSubstr("more attributes than the document has bytes"));
}

TEST_F(XmlService, EventReadingBoundsTheNamespaceDeclarationsInScope) {
    const auto declaring = [](const std::string& name, size_t count, size_t from) {
        std::string tag = "<" + name;
        // Numbering from "from" gives nested elements prefixes of their own, so an inner
        // declaration adds to the outer ones and does not redefine them.
        for (size_t i = from; i < from + count; ++i)
            tag += " xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
        return tag + ">";
    };
    // Declarations leave the scope with their element.
    std::string siblings = "<r>";
    // The three siblings declare 1800 prefixes in all, but no more than 600 are in scope at a
    // time.
    for (int i = 0; i < 3; ++i) siblings += declaring("a", 600, 0) + "<x/></a>";
    EXPECT_EQ(read(siblings + "</r>"), 0) << recorder.errors;
    EXPECT_EQ(read(declaring("r", 500, 0) + declaring("a", 500, 500) + "<x/></a></r>"), 0) << recorder.errors;

    recorder.errors.clear();
    EXPECT_EQ(messageOf(read(declaring("r", 500, 0) + declaring("a", 501, 500) + "<x/></a></r>")), kNotValid);
    EXPECT_THAT(recorder.errors, testing::HasSubstr("More than 1000 namespace declarations are in scope"));
    // The outer 500 and the inner 501 make 1001, so the read stops before the inner element is
    // reported.
    EXPECT_EQ(recorder.trace, "^r(");
}

TEST_F(XmlService, CountsChunksAndStopsWhenCancelled) {
    recorder.info.chunkSize = 100;
    EXPECT_EQ(read("<a>" + std::string(243, 'x') + "</a>"), 0);
    // The document has 250 bytes, 243 and the 7 of its tags. The count goes up by whole chunks of
    // 100, so the three chunks make 300.
    EXPECT_EQ(recorder.info.fedCount, 300);

    EXPECT_EQ(read("<cancel>" + std::string(200, ' ') + "<late/></cancel>"), 0);
    // The trace shows neither "late" nor the end of "cancel". The end of the document may or may
    // not be reported after a cancellation.
    EXPECT_THAT(recorder.trace, testing::MatchesRegex(R"(\^cancel\(!\$?)"));
    // The count goes on from the 300 of the read before. The first chunk holds the tag that
    // cancels and is still counted; the rest of the 224 bytes is not fed.
    EXPECT_EQ(recorder.info.fedCount, 400);
}

TEST_F(XmlService, BrokenOrUnfinishedFileIsNotValid) {
    // These are an empty file, a missing end tag, a wrong end tag, a second root element, and a
    // byte that UTF-8 does not use.
    for (const char* text : {"", "<a><b/>", "<a></b>", "<a/><b/>", "<a>\xFF</a>"}) {
        recorder.errors.clear();
        EXPECT_EQ(messageOf(read(text)), kNotValid) << text;
        EXPECT_NE(recorder.errors, "") << text;
    }
    // In code page 936 the byte 81 begins a character of two bytes, and 20 cannot be its second,
    // so it is the decoding that fails.
    EXPECT_EQ(messageOf(read("<a>\x81\x20\x81\x20</a>", 936)), kNotValid);
    EXPECT_THAT(recorder.errors, testing::HasSubstr("conversion failed"));
}

TEST_F(XmlService, NeverLoadsExternalEntities) {
    test::writeFile(folder / "text", "secret");
    test::writeFile(folder / "dtd", "<!ENTITY e 'secret'><!ATTLIST a k CDATA 'secret'>");
    // The text could get in by three ways: a general entity, an external DTD and a parameter
    // entity. The DTD also declares a default attribute, so the word could show up without the
    // reference in the element.
    for (const std::string& doctype :
         {"[<!ENTITY e SYSTEM '" + folder / "text" + "'>]", "SYSTEM '" + folder / "dtd" + "'",
          "[<!ENTITY % p SYSTEM '" + folder / "dtd" + "'>%p;]"}) {
        // Whether the read reports an error is left open. What matters is that the word does not
        // reach the handler.
        test::takeError(read("<!DOCTYPE a " + doctype + "><a>&e;</a>"));
        EXPECT_THAT(recorder.trace, testing::Not(testing::HasSubstr("secret")));
    }
}

TEST_F(XmlService, HandlersExceptionReachesTheCaller) {
    // The exception has to come out of the service with its type intact, and no event may follow
    // it, neither "late" nor a cancellation.
    EXPECT_THROW(read("<a><throw/><late/></a>"), std::domain_error);
    EXPECT_EQ(recorder.trace, "^a(");
}

TEST_F(XmlService, ReadsOnSeveralThreadsAtOnce) {
    test::writeFile(path, "<a>\xE9</a>");
    const auto readOnce = [&] {
        // Each thread has its own recorder, as the trace is changed without a lock. The service
        // and the file are shared, and that sharing is what is tested.
        Recorder own;
        service->readXmlFileEvents(path, &own, 1252);
        return own.trace;
    };
    std::vector<std::future<std::string>> readings(8);
    // The launch policy makes each reading start at once on a thread of its own, since without it
    // a reading might be put off until get().
    for (auto& reading : readings) reading = std::async(std::launch::async, readOnce);
    for (auto& reading : readings) EXPECT_EQ(reading.get(), "^a('é')$");
}

}  // namespace
