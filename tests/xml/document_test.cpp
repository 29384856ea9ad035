/*
 * Parses text into COXml trees, builds others node by node, and compares what they print with the
 * expected text. Printing is the main probe: after an edit, obtainXmlString shows the whole tree
 * in one string, and parsing that string again shows whether the reader accepts it. Several tests
 * go to or past QZ::Xml::kMaxDepth, where the parser reports an invalid document and the printers
 * return an empty string.
 */
#include <gmock/gmock.h>

#include <qz/qz.h>

namespace {

std::string repeat(const std::string& text, size_t times) {
    std::string result;
    while (times-- > 0) result += text;
    return result;
}

TEST(XmlDocument, PrintsWhatItParsed) {
    const std::string text =
        R"(<?xml version="1.0"?><!DOCTYPE a><!--c--><a k="&amp;"><?p i?><b> x&lt; </b><![CDATA[<]]><c/></a>)";
    // The text is already in the printer's own form, with double quotes, escaped values and no
    // space between tags, so it comes back byte for byte. The byte order mark put before it is
    // dropped.
    EXPECT_EQ(COXml("\xEF\xBB\xBF" + text).obtainXmlString(), text);
    EXPECT_EQ(COXml("<a><b>x</b></a>").obtainXmlStringPretty(), "<a>\n\t<b>x</b>\n</a>\n\n");
    for (const char* invalid : {"", "<", "text", "<a>", "<a></b>", "<a k=1/>"}) {
        EXPECT_FALSE(COXml(invalid).getIsValidXml()) << invalid;
    }
}

TEST(XmlDocument, ElementOfWhiteSpaceKeepsItAsItsText) {
    // White space between the elements is dropped, which leaves "r" five children, and so is the
    // space after the comment in "e", which leaves one. The quoted > in "b" must not end its tag.
    COXml xml("<r>\n <a> </a><b k='>'>\t</b> <c>\r\n </c><d/> <e><!--x-->  </e>\n</r>");
    COXmlNode* root = xml.obtainFirstNode();
    EXPECT_EQ(root->obtainNodeSize(), 5);
    EXPECT_EQ(root->findNode("a")->obtainValue(), " ");
    EXPECT_EQ(root->findNode("b")->obtainValue(), "\t");
    // A line end reads as a line feed.
    EXPECT_EQ(root->findNode("c")->obtainValue(), "\n ");
    EXPECT_EQ(root->findNode("d")->obtainNodeSize(), 0);
    EXPECT_EQ(root->findNode("e")->obtainNodeSize(), 1);
    EXPECT_EQ(xml.obtainXmlString(), "<r><a> </a><b k=\"&gt;\">\t</b><c>\n </c><d/><e><!--x--></e></r>");
}

TEST(XmlDocument, PrintedTextReadsBack) {
    // The parser ends the instruction's name on the first byte of its value, which is then cut there.
    COXml xml("<?pi?x ?><a/>");
    EXPECT_EQ(xml.obtainXmlString(), "<?pi ?><a/>");
    EXPECT_TRUE(COXml(xml.obtainXmlString()).getIsValidXml());
}

TEST(XmlDocument, NestingIsBoundedHoweverItIsDisguised) {
    // Each text opens one element more than it closes, and the disguised ones hold a tag end or an
    // end tag that must not count. With "<a><b/>" the last "b" lies one level below the last "a",
    // so kMaxDepth - 1 copies reach the bound exactly.
    for (const char* level :
         {"<a>", "<a k='/>'>", "<a k' = \"/>\">", "<a><b/>", "<a><!--></a>-->", "<a><![CDATA[</a>]]>", "<a><?p ></a>?>",
          "<a><?xml k='?></a>'?>", "<a><!DOCTYPE [[]></a>]>", "<a><!x</a>", "<a><b='></b='>"}) {
        const auto nested = [&](size_t depth) {
            return COXml(repeat(level, depth) + repeat("</a>", depth)).getIsValidXml();
        };
        EXPECT_TRUE(nested(QZ::Xml::kMaxDepth - 1)) << level;
        EXPECT_FALSE(nested(QZ::Xml::kMaxDepth + 1)) << level;
    }
    EXPECT_FALSE(COXml(repeat("<a>", 300'000)).getIsValidXml());
}

TEST(XmlDocument, TreeTooDeepToReadBackPrintsAsNothing) {
    const auto nest = [](COXml& xml, size_t depth) {
        // The document is itself a node, so the chain can start from it. It takes no level of its
        // own, and neither does the text "x": kMaxDepth elements still print.
        ICOXmlNode* node = &xml;
        for (size_t level = 0; level < depth; ++level) {
            node = node->addNode();
            node->writeName("a");
        }
        node->writeValue("x");
    };
    COXml limit;
    nest(limit, QZ::Xml::kMaxDepth);
    const std::string text = limit.obtainXmlString();
    EXPECT_EQ(text, repeat("<a>", QZ::Xml::kMaxDepth - 1) + "<a>x</a>" + repeat("</a>", QZ::Xml::kMaxDepth - 1));
    EXPECT_TRUE(COXml(text).getIsValidXml());

    COXml deep;
    nest(deep, 200'000);
    EXPECT_EQ(deep.obtainXmlString(), "");
    EXPECT_EQ(deep.obtainXmlStringPretty(), "");
}

TEST(XmlDocument, Navigates) {
    COXml xml("<r p='1' q='2'><a>x</a><b><![CDATA[c]]></b><c/></r>");
    COXmlNode* root = xml.obtainFirstNode();
    EXPECT_EQ(root->obtainNodeSize(), 3);
    EXPECT_EQ(root->obtainAttributeSize(), 2);
    EXPECT_EQ(root->findNode("a")->obtainValue(), "x");
    EXPECT_EQ(root->obtainLastNode()->obtainPreviousNode()->obtainValue(), "c");
    EXPECT_EQ(root->findNode("b")->obtainFirstNode()->obtainType(), COXmlNodeType::CData);
    EXPECT_EQ(root->findAttribute("p")->obtainNextAttribute()->obtainValue(), "2");
    EXPECT_EQ(root->obtainLastAttribute()->obtainNode()->obtainParentNode()->obtainType(), COXmlNodeType::Document);

    EXPECT_EQ(root->findNode("A"), nullptr);
    EXPECT_EQ(root->findNode(""), nullptr);
    EXPECT_EQ(root->findNode("c")->obtainLastNode(), nullptr);
    EXPECT_EQ(root->obtainFirstAttribute()->obtainPreviousAttribute(), nullptr);
    EXPECT_EQ(xml.obtainNextNode(), nullptr);
}

TEST(XmlDocument, AddsAndInserts) {
    COXml xml;
    COXmlNode* root = xml.addNode();
    root->writeName("r");
    COXmlNode* leaf = root->addNode();
    leaf->writeName("c");
    leaf->writeValue("v");
    EXPECT_EQ(leaf->obtainValue(), "");
    root->insertNode(leaf)->writeName("b");
    root->addNodeToFront()->writeName("a");
    COXmlNode nothing;
    // "nothing" is no child of the root, so the new node goes to the end, after "c".
    root->insertNode(&nothing, new COXmlNode(&xml))->writeType(COXmlNodeType::Comment);
    // A type outside the enumeration is ignored: "c" still prints as an element.
    leaf->writeType(static_cast<COXmlNodeType>(99));

    COXmlAttribute* last = root->addAttribute();
    last->writeName("z");
    last->writeValue("<");
    root->insertAttribute(last)->writeName("y");
    root->addAttributeToFront()->writeName("x");
    EXPECT_EQ(xml.obtainXmlString(), R"(<r x="" y="" z="&lt;"><a/><b/><c>v</c><!----></r>)");
}

TEST(XmlDocument, RemovedItemsCanBeAddedAgain) {
    COXml xml("<r p='1' q='2' s='3'><a/><b/><c><d/><e/></c><f/></r>");
    COXmlNode* root = xml.obtainFirstNode();
    COXmlNode* moved = root->findNode("b");
    COXmlAttribute* attribute = root->findAttribute("q");
    root->removeNode(moved);
    root->removeLastNode();
    // The line before has dropped "f", so the last node is now "c", which loses "d" and "e" but
    // stays.
    root->obtainLastNode()->removeAllNodes();
    root->removeAttribute(attribute);
    root->removeFirstAttribute();
    root->obtainFirstNode()->addNode(moved)->addAttribute(attribute);
    EXPECT_EQ(xml.obtainXmlString(), R"(<r s="3"><a><b q="2"/></a><c/></r>)");
}

TEST(XmlDocument, ImpossibleEditsChangeNothing) {
    COXml xml("<r><a/></r>");
    COXml other;
    COXmlNode* root = xml.obtainFirstNode();
    COXmlNode* loose = new COXmlNode(&xml);
    // "a" still hangs under "r", and a node that has a parent is not taken by another.
    EXPECT_EQ(xml.addNode(root->obtainFirstNode()), nullptr);
    EXPECT_EQ(root->insertNode(root), nullptr);
    EXPECT_EQ(root->addNode(new COXmlNode(&other)), nullptr);
    // "loose" would end up inside its own child.
    EXPECT_EQ(loose->addNode()->addNode(loose), nullptr);
    EXPECT_EQ(COXmlNode().addNode(), nullptr);
    root->removeNode(root);
    root->removeLastAttribute();
    EXPECT_EQ(xml.obtainXmlString(), "<r><a/></r>");
}

TEST(XmlDocument, TreeOfAnyDepthIsBuiltFromParts) {
    // Each part is an element with a child of its own, added below the last: the check that no node
    // comes to contain itself must not walk the whole tree for each.
    constexpr int kParts = 500'000;
    COXml xml;
    ICOXmlNode* top = nullptr;
    ICOXmlNode* bottom = &xml;
    for (int level = 0; level < kParts; ++level) {
        ICOXmlNode* part = new COXmlNode(&xml);
        ICOXmlNode* inner = part->addNode();
        ASSERT_EQ(bottom->addNode(part), part);
        top = top ? top : part;
        bottom = inner;
    }
    // Cut off at its top, the chain still holds "bottom" as its deepest node, so adding "top"
    // there would close a ring and must be refused. Under the document it is accepted again, a
    // million elements deep, and so prints as nothing.
    xml.removeNode(top);
    EXPECT_EQ(bottom->addNode(top), nullptr);
    EXPECT_EQ(xml.addNode(top), top);
    EXPECT_EQ(xml.obtainXmlString(), "");
}

}  // namespace
