/*
 * Tests the qws XML reader: each test parses a string through Parsed, then walks the tree by
 * firstChild/nextSibling links or with NextChildElement and FindValueNode driven by an XmlCursor,
 * and reads values with ReadValue, ReadNamedValueText or ReadHexValue. ParseXml returns 0 on
 * success and 1 on failure, and the first test checks that a root element exists exactly when the
 * result is 0. The cases fix the accepted dialect, show that values are decoded when read rather
 * than when parsed, and show that value names match without regard to case. They also cover the
 * limits of hex reading and check that a document parses only once.
 */
#include "base/xml_document.h"

#include <gtest/gtest.h>

#include <string>

namespace qws {
namespace {

// Keeps the document, the text it was parsed from and the parse result together, so the text lives
// as long as the document; result starts at 1 (failure) until the constructor body overwrites it
// with ParseXml's return.
struct Parsed {
  XmlDocumentPtr document{CreateXml()};
  std::string text;
  int result = 1;
  explicit Parsed(std::string source) : text(std::move(source)) {
    // The length is passed explicitly, so the parse is bounded by text.size() rather than by a
    // terminator.
    result = ParseXml(document.get(), text.data(), static_cast<ptrdiff_t>(text.size()));
  }
  const XmlNode* root() const { return RootElement(document.get()); }
  // The first value called `name` of `element` (the root by default), or "<unreadable>".
  std::u16string Value(const char16_t* name, const XmlNode* element = nullptr) const {
    std::u16string text16;
    // A null element means the root. Every failed read (a missing name or an undecodable value)
    // collapses into one marker string, so each case compares a single value.
    if (!ReadNamedValueText(document.get(), element ? element : root(), name, 255, &text16)) {
      return u"<unreadable>";
    }
    return text16;
  }
};

// Counts only direct children of the given kind along the sibling chain; a nested element counts
// once, however much it holds.
size_t CountChildren(const XmlNode* element, int kind) {
  size_t count = 0;
  for (const XmlNode* child = element->firstChild; child; child = child->nextSibling) {
    if (child->kind == kind) ++count;
  }
  return count;
}

// Each case gives the source and the expected result. The declaration must carry version 1.0 but
// may be upper case with a space before "?>". Text, comments, CDATA, DOCTYPE, processing
// instructions and single-quoted values are refused. A name of 49 characters passes and one of 50
// fails.
TEST(XmlDocument, AcceptsTheDialectAndRejectsEverythingElse) {
  const std::string name49(49, 'n');
  const std::string name50(50, 'n');
  const struct {
    std::string text;
    int result;
  } cases[] = {
      {R"(<a x="1"/>)", 0},
      {R"(<a/>)", 0},
      {R"(<a><b/></a/>)", 1},
      {R"(<?xml version="1.0" encoding="UTF-8"?><a/>)", 0},
      {R"(<?XML VERSION="1.0" ? ><a/>)", 0},
      {R"(<?xml version="1.1"?><a/>)", 1},
      {R"(<?xml encoding="UTF-8"?><a/>)", 1},
      {"\t\t<VENDORS>\r\n\t<V\tA=\"1\"/>\r\n</VENDORS>", 0},
      {R"(<a>text</a>)", 1},
      {R"(<a><!-- note --></a>)", 1},
      {R"(<a><![CDATA[x]]></a>)", 1},
      {R"(<!DOCTYPE a><a/>)", 1},
      {R"(<a><?pi x="1"?></a>)", 1},
      {R"(<a x='1'/>)", 1},
      {R"(<a x="1)", 1},
      {R"(<a><b/>)", 1},
      {"", 1},
      {"   ", 1},
      {R"(x="1")", 1},
      {R"(</a>)", 1},
      {R"(<a-b/>)", 1},
      {R"(<>)", 1},
      {"<" + name49 + "/>", 0},
      {"<" + name50 + "/>", 1},
      {"<a " + name49 + "=\"1\"/>", 0},
      {"<a " + name50 + "=\"1\"/>", 1},
      // Only the first complete element is read.
      {R"(<a/>garbage<)", 0},
      {R"(<a><b></c></a>)", 0},
  };
  // Result and root are checked together, so a refused parse must also leave no root element.
  for (const auto& c : cases) {
    Parsed parsed(c.text);
    EXPECT_EQ(parsed.result, c.result) << c.text;
    EXPECT_EQ(parsed.root() != nullptr, c.result == 0) << c.text;
  }
}

TEST(XmlDocument, BuildsElementsValuesAndValueElements) {
  // An attribute becomes a kXmlValue child node of its element, counted among its children.
  Parsed single(R"(<a x="1"/>)");
  ASSERT_EQ(single.result, 0);
  EXPECT_EQ(CountChildren(single.root(), kXmlValue), 1u);
  EXPECT_EQ(CountChildren(single.root(), kXmlElement), 0u);

  Parsed nested(R"(<p><a x="1"/></p>)");
  ASSERT_EQ(nested.result, 0);
  EXPECT_EQ(CountChildren(nested.root(), kXmlElement), 1u);
  // The child's parent link must point back at the root.
  EXPECT_EQ(nested.root()->firstChild->parent, nested.root());

  // A value element needs no closing tag; a closing tag's name is not compared.
  Parsed shorthand(
      "<DATABASE><ITEM><NAME=\"Size\"><VALUE=\"1F\"></ITEM><SERVICES a=\"1\"></SERICES>"
      "<LAST/></DATABASE>");
  // `<NAME="Size">` carries a name and value in one tag and becomes a value child of ITEM, not an
  // element, so ITEM has two values and no elements; `</SERICES>` closes SERVICES although the
  // names differ.
  ASSERT_EQ(shorthand.result, 0);
  // One cursor is shared by every NextChildElement call on the same parent; each call returns the
  // next element child, and after the last one it keeps returning null.
  XmlCursor cursor;
  const XmlNode* item = NextChildElement(shorthand.root(), cursor);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(CountChildren(item, kXmlValue), 2u);
  EXPECT_EQ(CountChildren(item, kXmlElement), 0u);
  EXPECT_EQ(shorthand.Value(u"NAME", item), u"Size");
  const XmlNode* services = NextChildElement(shorthand.root(), cursor);
  const XmlNode* last = NextChildElement(shorthand.root(), cursor);
  ASSERT_NE(services, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(std::u16string(last->name), u"LAST");
  EXPECT_EQ(NextChildElement(shorthand.root(), cursor), nullptr);
  EXPECT_EQ(NextChildElement(shorthand.root(), cursor), nullptr);  // stays at the end
}

// Decoding happens at read time. "&amp;lt;" is decoded once, to "&lt;". CR LF is dropped, a tab,
// &nbsp; and stray bytes each become a space, and &QUOT; matches regardless of case. An unknown
// entity, the bytes in cut, an over-long entity, or a numeric reference with no ';' or a bad digit
// makes the whole value unreadable.
TEST(XmlDocument, DecodesValuesWhenRead) {
  Parsed parsed(
      "<a once=\"&amp;lt;\" hex=\"&#x41;&#66;\" nb=\"x&nbsp;y\" unknown=\"&euro;\""
      " lines=\"ab\r\ncd\" tab=\"a\tb\" utf8=\"\xC3\xA9\xE2\x82\xAC\" quot=\"&QUOT;&apos;\""
      " sym=\"&copy;&reg;\" stray=\"\x80x\xFF\" cut=\"\xC3x\" long=\"&verylongx;\""
      " nosemi=\"&#x41\" baddigit=\"&#1a;\" gt=\"a>b\"/>");
  ASSERT_EQ(parsed.result, 0);
  const struct {
    const char16_t* name;
    std::u16string value;
  } cases[] = {
      {u"once", u"&lt;"},          {u"hex", u"AB"},
      {u"nb", u"x y"},             {u"unknown", u"<unreadable>"},
      {u"lines", u"abcd"},         {u"tab", u"a b"},
      {u"utf8", u"\u00E9\u20AC"},  {u"quot", u"\"'"},
      {u"sym", u"\u00A9\u00AE"},   {u"stray", u" x "},
      {u"cut", u"<unreadable>"},   {u"long", u"<unreadable>"},
      {u"nosemi", u"<unreadable>"}, {u"baddigit", u"<unreadable>"},
      {u"gt", u"a>b"},             {u"Once", u"&lt;"},
      {u"missing", u"<unreadable>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsed.Value(c.name), c.value) << std::string(c.name, c.name + 3);
  }
}

// FindValueNode matches "Value" against VALUE and value but not other, so the third call returns
// null.
TEST(XmlDocument, FindsEveryValueOfANameAndNeverTruncates) {
  Parsed parsed(R"(<a VALUE="one" other="x" value="two"><b/></a>)");
  ASSERT_EQ(parsed.result, 0);
  XmlCursor cursor;
  const XmlNode* first = FindValueNode(parsed.root(), u"Value", cursor);
  const XmlNode* second = FindValueNode(parsed.root(), u"Value", cursor);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(FindValueNode(parsed.root(), u"Value", cursor), nullptr);

  char16_t buffer[4];
  size_t capacity = 4;
  // The capacity counts char16_t units including the terminator: "one" fits in 4, and capacity is
  // left at 4 rather than set to the length; "two" in 3 fails with 1 instead of being truncated.
  ASSERT_EQ(ReadValue(parsed.document.get(), first, buffer, &capacity), 0);
  EXPECT_EQ(capacity, 4u);
  EXPECT_EQ(std::u16string(buffer), u"one");
  capacity = 3;
  EXPECT_EQ(ReadValue(parsed.document.get(), second, buffer, &capacity), 1);
  EXPECT_EQ(capacity, 3u);
}

TEST(XmlDocument, ReadsHexValuesAndFindsTheDatabase) {
  Parsed parsed(
      "<r><x/><database><i VALUE=\"00fFa0\"/><i VALUE=\"FFFFFFFFFFFFFFFF\"/>"
      "<i VALUE=\"1FFFFFFFFFFFFFFFF\"/><i VALUE=\"12g\"/><i VALUE=\"\"/></database></r>");
  ASSERT_EQ(parsed.result, 0);
  // FindDatabaseElement skips the unrelated x sibling and returns the database element.
  const XmlNode* database = FindDatabaseElement(parsed.root());
  ASSERT_NE(database, nullptr);
  const struct {
    bool ok;
    uint64_t number;
  } expected[] = {{true, 0xFFA0}, {true, ~0ull}, {false, 0}, {false, 0}, {false, 0}};
  XmlCursor cursor;
  for (const auto& e : expected) {
    const XmlNode* item = NextChildElement(database, cursor);
    ASSERT_NE(item, nullptr);
    uint64_t number = 0;
    EXPECT_EQ(ReadHexValue(parsed.document.get(), item, &number), e.ok);
    if (e.ok) {
      EXPECT_EQ(number, e.number);
    }
  }
}

TEST(XmlDocument, ParsesOnceAndSurvivesDeepNesting) {
  XmlDocumentPtr document(CreateXml());
  // The -1 length is used here with terminated literals; a second ParseXml on an already parsed
  // document fails even when its input is valid.
  ASSERT_EQ(ParseXml(document.get(), "<a/>", -1), 0);
  EXPECT_EQ(ParseXml(document.get(), "<b/>", -1), 1);

  std::string deep;
  // 200000 unclosed opening tags must be refused, and the same depth with closing tags must parse,
  // both without the test process running out of stack.
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  Parsed unfinished(deep);
  EXPECT_EQ(unfinished.result, 1);
  for (int i = 0; i < 200000; ++i) deep += "</a>";
  Parsed finished(deep);
  EXPECT_EQ(finished.result, 0);
}

}  // namespace
}  // namespace qws
