/*
 * Checks the XML parser through the tree it builds, the typed lookups on its nodes and the exact
 * wording of its errors. Most tests go through two helpers: parsed hands back the tree of a
 * document that should be accepted, and xml_message hands back the error text of one that should
 * be refused. Later tests build a node from a bare tag, probe the nesting limit, and run cut and
 * altered forms of one sample document. Message texts are compared literally, so rewording one in
 * the parser means changing the tables here.
 */
#include "qx/data/xml.hpp"

#include <gtest/gtest.h>

#include "qx/testkit/fixtures.hpp"

using qx::data::DataError;
using qx::data::xml::element;
using qx::data::xml::MAX_DEPTH;
using qx::data::xml::Node;
using qx::data::xml::parse;

namespace {

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed parse
// the failure is recorded and the caller goes on with an empty Node.
Node parsed(std::string_view doc) {
    auto r = parse(doc);
    EXPECT_TRUE(r.has_value()) << doc << " -> " << (r ? "" : r.error().to_string());
    return r ? *r : Node{};
}

// Gives the bare error text, without the "xml: " prefix that to_string adds. The two bracketed
// results stand for a document that parsed and for an error of another kind, so either one shows
// up as a readable mismatch.
std::string xml_message(std::string_view doc) {
    auto r = parse(doc);
    if (r) return "<parsed>";
    const auto* x = r.error().get<DataError::Xml>();
    return x != nullptr ? x->text : "<not an xml error>";
}

}  // namespace

TEST(XmlTree, EmptyDocumentIsABareRoot) {
    const Node root = parsed("");
    EXPECT_EQ(root.name, "#document");
    EXPECT_TRUE(root.attrs.empty());
    EXPECT_TRUE(root.children.empty());
    EXPECT_EQ(root.text, "");
}

TEST(XmlTree, KeepsNamesAttributesChildrenAndTextInOrder) {
    // The DOCTYPE holds a > inside quotes and another inside its brackets, and neither may end it.
    // If one did, the rest of the declaration would leak into the root's text.
    const Node root = parsed(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<!DOCTYPE data [ <!ENTITY e \"x>\"> ]>\n"
        "<!-- a comment with <tags> -->\n"
        "<ns:data id=' RACE_ROMAN ' b=\"a &amp; b\">\n"
        "  <a/>\n"
        "  <b k=\"1\">x<![CDATA[<raw> &amp;]]>y<?pi ignored?></b>\n"
        "</ns:data>tail");
    ASSERT_EQ(root.children.size(), 1u);
    // One newline each follows the declaration, the DOCTYPE and the comment, and then comes the
    // tail. Text on both sides of markup is joined into one string.
    EXPECT_EQ(root.text, "\n\n\ntail");
    const Node& data = root.children[0];
    EXPECT_EQ(data.name, "ns:data");
    // Attribute values lose their outer blanks, but their entities stay unexpanded, unlike those
    // in element text.
    const std::vector<std::pair<std::string, std::string>> attrs = {{"id", "RACE_ROMAN"}, {"b", "a &amp; b"}};
    EXPECT_EQ(data.attrs, attrs);
    EXPECT_EQ(data.attr("id"), "RACE_ROMAN");
    EXPECT_EQ(data.attr("ID"), std::nullopt);
    // The pieces around the two children are joined: newline and two spaces before a, the same
    // before b, and a newline after b.
    EXPECT_EQ(data.text, "\n  \n  \n");
    ASSERT_EQ(data.children.size(), 2u);
    EXPECT_EQ(data.children[0].name, "a");
    EXPECT_TRUE(data.children[0].children.empty());
    EXPECT_EQ(data.children[0].text, "");
    // CDATA content is taken literally, so its &amp; stays as written, and the processing
    // instruction between y and the end tag adds nothing.
    EXPECT_EQ(data.children[1].text, "x<raw> &amp;y");
}

TEST(XmlTree, LoneEmptyElementIsTheOnlyChild) {
    const Node root = parsed("<a/>");
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].name, "a");
    EXPECT_TRUE(root.children[0].children.empty());
    EXPECT_EQ(root.children[0].text, "");
}

TEST(XmlTree, ExpandsOnlyThePredefinedEntities) {
    // &amp; becomes &, while the numeric &#38; is dropped without an error, hence "1&2" and not
    // "1&2&".
    EXPECT_EQ(parsed("<a>1&amp;2&#38;</a>").children[0].text, "1&2");
    EXPECT_EQ(parsed("<a>&lt;&gt;&amp;&quot;&apos;</a>").children[0].text, "<>&\"'");
    EXPECT_EQ(parsed("<a>[&nbsp;&#x41;&#65;&own;]</a>").children[0].text, "[]");
}

TEST(XmlTree, TextIsKeptUntrimmed) {
    const Node root = parsed("<a> 12 </a>");
    EXPECT_EQ(root.children[0].text, " 12 ");
    // The lookup searches the children of the node it is called on, so it is asked of the root,
    // and it trims the stored text before parsing.
    EXPECT_EQ(root.int_("a"), 12);
}

TEST(XmlLookups, IntReadsTheFirstChildOnly) {
    struct Case {
        std::string_view text;
        std::optional<std::int32_t> value;
    };
    // Blanks are removed at the ends only: "\n\t-3 " reads as -3, but "1 2" keeps its inner space
    // and is no number.
    const Case cases[] = {
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"12a", std::nullopt},
        {"2147483648", std::nullopt},
        {"   ", std::nullopt},
        {"-2147483648", -2147483647 - 1},
        {"+7", 7},
        {"\n\t-3 ", -3},
        {"1 2", std::nullopt},
    };
    for (const auto& c : cases) {
        const Node root = parsed(fmt::format("<v>{}</v>", c.text));
        EXPECT_EQ(root.int_("v"), c.value) << c.text;
    }
    // The first n holds "x", which is no number. The lookup then gives none and does not move on
    // to the second n with its 5. Names are matched with case, so N finds nothing.
    const Node two = parsed("<r><n>x</n><n>5</n></r>").children[0];
    EXPECT_EQ(two.int_("n"), std::nullopt);
    EXPECT_EQ(two.int_("N"), std::nullopt);
    EXPECT_EQ(two.int_("missing"), std::nullopt);
}

TEST(XmlLookups, BoolAndStringReadTheTrimmedText) {
    struct Case {
        std::string_view text;
        std::optional<bool> value;
    };
    // Exactly four spellings count, compared with case after trimming. Other numbers such as 2 are
    // not taken as true.
    const Case cases[] = {{"1", true},         {" true ", true},       {"0", false},
                          {"false", false},    {"TRUE", std::nullopt}, {"yes", std::nullopt},
                          {"2", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(parsed(fmt::format("<b>{}</b>", c.text)).bool_("b"), c.value) << c.text;
    }
    const Node r = parsed("<r><s> word </s><e>  </e></r>").children[0];
    EXPECT_EQ(r.string("s"), "word");
    // An element holding only blanks gives the same result as a missing one, so a caller cannot
    // tell the two apart with this lookup.
    EXPECT_EQ(r.string("e"), std::nullopt);
    EXPECT_EQ(r.string("none"), std::nullopt);
    EXPECT_EQ(r.bool_("none"), std::nullopt);
}

TEST(XmlLookups, ChildrenNamedKeepsDocumentOrder) {
    const Node r = parsed("<r><x>1</x><y>2</y><x>3</x></r>").children[0];
    std::vector<std::string> texts;
    for (const Node& n : r.children_named("x"))
        texts.push_back(n.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "3"}));
    EXPECT_TRUE(std::ranges::empty(r.children_named("z")));
}

TEST(XmlErrors, TreeShapeErrorsHaveTheirFixedTexts) {
    EXPECT_EQ(xml_message("<a>"), "1 unclosed elements");
    // The count covers elements still open at the end of input: a and b remain, while c closed
    // itself.
    EXPECT_EQ(xml_message("<a><b><c/>"), "2 unclosed elements");
    EXPECT_EQ(xml_message("</a>"), "unbalanced end tag");
    EXPECT_EQ(xml_message("<a></a></a>"), "unbalanced end tag");
}

// Positions count bytes from 0 and point at the < or & that opens the faulty markup, not at the
// place where the fault was noticed. In the first case <a> and <b> take three bytes each, so the
// end tag lies at 6.
TEST(XmlErrors, TokenizerErrorsNameTheBytePosition) {
    struct Case {
        std::string_view doc;
        std::string_view message;
    };
    const Case cases[] = {
        {"<a><b></a>", "at 6: end tag </a> does not match start tag <b>"},
        {"<a", "at 0: unterminated tag"},
        {"x<a b='1>", "at 1: unterminated tag"},
        {"<a></a", "at 3: unterminated end tag"},
        {"<a></ >", "at 3: malformed end tag"},
        {"<!-- x", "at 0: unterminated comment"},
        {"<a><![CDATA[x", "at 3: unterminated CDATA section"},
        {"<?xml", "at 0: unterminated processing instruction"},
        {"<!DOCTYPE a [ > ", "at 0: unterminated document type declaration"},
        {"<!ELEMENT a>", "at 0: unknown markup declaration"},
        {"<a>x &amp</a>", "at 5: unterminated reference"},
        {"<a>&;</a>", "at 3: empty reference"},
        {"<a>&#x;</a>", "at 3: malformed character reference &#x;"},
        {"<a>&#1a;</a>", "at 3: malformed character reference &#1a;"},
        {"a < b", "at 2: missing element name"},
        {"<>", "at 0: missing element name"},
        {"x<", "at 1: missing element name"},
        {"</>", "at 0: malformed end tag"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xml_message(c.doc), c.message) << c.doc;
}

TEST(XmlErrors, AttributeErrorsCarryNoPosition) {
    struct Case {
        std::string_view doc;
        std::string_view message;
    };
    // These messages name the attribute instead. Where white space is missing between two
    // attributes, the earlier one is named: x, not y.
    const Case cases[] = {
        {"<a x/>", "attribute 'x' has no value"},
        {"<a x=1/>", "value of attribute 'x' is not quoted"},
        {"<a x='1' x=\"2\"/>", "duplicate attribute 'x'"},
        {"<a x='1'y='2'></a>", "attribute 'x' is not followed by white space"},
        {"<a ='1'></a>", "attribute without a name"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xml_message(c.doc), c.message) << c.doc;
}

TEST(XmlErrors, DisplayedBehindThePrefix) {
    auto r = parse("<a>");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "xml: 1 unclosed elements");
    EXPECT_EQ(fmt::format("{}", r.error()), "xml: 1 unclosed elements");
}

TEST(XmlElement, BuildsAChildlessNodeFromATag) {
    // The argument is the inside of a tag without its angle brackets. Blanks around = are allowed,
    // a tab separates attributes as well as a space does, and the value " A " is stored trimmed.
    auto n = element("building  id = \" A \"\tkind='x'");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->name, "building");
    EXPECT_EQ(n->attrs, (std::vector<std::pair<std::string, std::string>>{{"id", "A"}, {"kind", "x"}}));
    EXPECT_TRUE(n->children.empty());
}

TEST(XmlLimits, NestingIsBoundedByMaxDepth) {
    auto nested = [](std::size_t depth) {
        std::string doc;
        for (std::size_t i = 0; i < depth; ++i)
            doc += "<e>";
        for (std::size_t i = 0; i < depth; ++i)
            doc += "</e>";
        return doc;
    };
    EXPECT_TRUE(parse(nested(MAX_DEPTH)));
    // Each <e> takes three bytes, so the first tag past the limit starts at 3 * MAX_DEPTH. The
    // document is balanced, which leaves depth as the sole reason to refuse it.
    EXPECT_EQ(xml_message(nested(MAX_DEPTH + 1)),
              fmt::format("at {}: elements nested deeper than {}", 3 * MAX_DEPTH, MAX_DEPTH));
    // Empty elements do not deepen the nesting.
    std::string flat = "<r>";
    for (int i = 0; i < 10000; ++i)
        flat += "<e/>";
    flat += "</r>";
    EXPECT_EQ(parsed(flat).children[0].children.size(), 10000u);
}

namespace {

constexpr std::string_view SAMPLE =
    "<?xml version=\"1.0\"?>\n<buildings><race id=\"RACE_ROMAN\"><building id=\"BUILDING_X\">"
    "<iHotSpotX>3</iHotSpotX><blockPosLines><value>16</value><value>-1</value></blockPosLines>"
    "<note>a &amp; b<![CDATA[<c>]]></note><!-- c --><empty/></building></race></buildings>";

}  // namespace

TEST(XmlSweeps, EveryCutIntoTheDocumentFailsCleanly) {
    ASSERT_TRUE(parse(SAMPLE));
    // Everything before this offset is the XML declaration and a newline, which make a valid
    // document without elements.
    const std::size_t body = SAMPLE.find("<buildings>");
    for (std::size_t len = 0; len < SAMPLE.size(); ++len) {
        auto r = parse(SAMPLE.substr(0, len));
        // Up to the top element both outcomes are possible: length 0 parses, length 1 is a lone <
        // and fails. Beyond it each cut must fail, since even the longest one lacks the final > of
        // the closing tag.
        if (len <= body && r) {
            // Cut before the top element: at most the declaration is there.
            EXPECT_TRUE(r->children.empty()) << len;
        } else {
            // ASSERT ends the test here, because the next line reads the error, which a successful
            // result does not have.
            ASSERT_FALSE(r) << len;
            EXPECT_TRUE(r.error().is<DataError::Xml>()) << len;
        }
    }
}

TEST(XmlSweeps, ByteFlipsParseOrFailWithAnXmlError) {
    qx::testkit::for_each_byte_flip(qx::testkit::bytes_of(SAMPLE), [](std::span<const std::uint8_t> bytes) {
        const std::string_view doc(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        auto r = parse(doc);
        // A changed byte can still leave a well-formed document, for instance when it lands in a
        // digit of element text, so success is accepted. A refusal has to be an Xml error and no
        // other kind.
        if (!r) {
            EXPECT_TRUE(r.error().is<DataError::Xml>());
        }
    });
}
