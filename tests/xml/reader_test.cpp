/*
 * Tests the XML reader's parse() on bad, good and very large inputs. Bad inputs are reduced by
 * failure() to their exact error text and compared case by case, with positions given as 1-based
 * line:column. Good inputs only have to parse. Parsed Documents are then walked through node ids
 * (first_child, next_sibling, parent), attribute lists and byte ranges into the source to check
 * names, namespaces, decoded values and how text pieces merge. The last test builds very deep,
 * very long and very wide inputs, each of which must still parse or fail with the usual message.
 */
#include "xml/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel::xml {
namespace {

// Collapses the Result into one string so that success and every error can be checked with a
// single EXPECT_EQ; "(parsed)" is the success marker the well-formed and hostile tests compare
// against.
std::string failure(std::string_view text) {
  base::Result<Document> doc = parse(text);
  return doc ? "(parsed)" : doc.error().message();
}

// The children of `id` in order.
std::vector<NodeId> children(const Document& doc, NodeId id) {
  // Follows first_child, then next_sibling until kNoNode. Passing kNoNode as id yields the
  // document-level nodes, as the document-level test relies on.
  std::vector<NodeId> out;
  for (NodeId c = doc.node(id).first_child; c != kNoNode; c = doc.node(c).next_sibling) out.push_back(c);
  return out;
}

// start and end are byte offsets into the original text with end exclusive, so end must not be
// below start; equal offsets give an empty view.
std::string_view source(const Document& doc, uint32_t start, uint32_t end) {
  return doc.source().substr(start, end - start);
}

// One input paired with the exact message parse must report for it.
struct FailureCase {
  std::string text;
  std::string message;
};

// The input is streamed into each failing expectation so that the broken case can be picked out of
// a long table.
void expect_failures(const std::vector<FailureCase>& cases) {
  for (const FailureCase& c : cases) EXPECT_EQ(failure(c.text), c.message) << "input: " << c.text;
}

// Columns count characters, not bytes: in "  ünï &x;" the two spaces, ü, n, ï and a space come
// before "&", so it is column 7 even though ü and ï take two bytes each. A repeated attribute is
// reported at its second name: in "<a x=\"1\" y=\"2\" x=\"3\"/>" the last x starts at column 16.
TEST(XmlReader, ReferenceFailureTexts) {
  expect_failures({
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n  <!ENTITY e \"x\">\n]>\n<a>&e;</a>\n", "XML with DTD detected"},
      {"<!DOCTYPE html>\n<html/>\n", "XML with DTD detected"},
      {"", "the document does not have a root node"},
      {"  \n", "the document does not have a root node"},
      {"<a>\n  &foo;\n</a>", "unknown entity reference 'foo' at 2:3"},
      {"<a x=\"1\" y=\"2\" x=\"3\"/>", "attribute 'x' at 1:16 is already defined"},
      {"<a>\n  <b>\n</a>\n", "expected 'b' tag, not 'a' at 3:1"},
      {"<a>", "the root node was opened but never closed"},
      {"<a", "the document does not have a root node"},
      {"<a x=\"1", "unexpected end of stream"},
      {"<a/><b/>", "unknown token at 1:5"},
      {"<é>\n  ünï &x;\n</é>", "unknown entity reference 'x' at 2:7"},
      {"<p:a/>", "an unknown namespace prefix 'p' at 1:2"},
      {"<a x=\"<\"/>", "expected '\"' not '<' at 1:7"},
      {"<a><!-- x -- y --></a>", "comment at 1:4 contains '--'"},
      {"<a/>text", "unknown token at 1:5"},
      {"<a>x ]]> y</a>", "']]>' at 1:11 is not allowed inside a character data"},
      {"<a/>\n<?xml version=\"1.0\"?>", "unexpected XML declaration at 2:1"},
      {"<a>&amp</a>", "malformed entity reference at 1:4"},
      // Unclosed markup at the end names its closing marker at the end of the text.
      {"<a><!--x", "expected '-->' at 1:9"},
      {"<a><?pi x", "expected '?>' at 1:10"},
      {"<a><![CDATA[x", "expected ']]>' at 1:14"},
      // Before the root a control character is just an unknown token.
      {"\x01<a/>", "unknown token at 1:1"},
      // References to characters XML forbids are malformed references, at the "&".
      {"<a>&#1;</a>", "malformed entity reference at 1:4"},
      {"<a>\n x&#xFFFE;</a>", "malformed entity reference at 2:3"},
      // The attribute's prefix is resolved before the element's.
      {"<p:a p:x=\"1\"/>", "an unknown namespace prefix 'p' at 1:6"},
  });
}

// Bad characters are shown as U+XXXX when they decode. When they do not, the first byte is shown
// as \xNN, and that includes ED A0 80, which is the UTF-8 form of a surrogate. Outside the root
// the same bytes only count as an unknown token. Unclosed markup is reported at the end of the
// text, one column past its last character.
TEST(XmlReader, SyntaxFailures) {
  expect_failures({
      // Characters: shown as U+XXXX, bytes that are not UTF-8 as \xNN.
      {"<a>\x01</a>", "a non-XML character U+0001 found at 1:4"},
      {"<a>\xEF\xBF\xBE</a>", "a non-XML character U+FFFE found at 1:4"},
      {"<a>\xFF</a>", "a non-XML character \\xFF found at 1:4"},
      {"<a>\xED\xA0\x80</a>", "a non-XML character \\xED found at 1:4"},
      {"<a x='\x02'/>", "a non-XML character U+0002 found at 1:7"},
      {"<a><!-- \x03 --></a>", "a non-XML character U+0003 found at 1:9"},
      {"<a><![CDATA[\x04]]></a>", "a non-XML character U+0004 found at 1:13"},
      {"<a\x05/>", "a non-XML character U+0005 found at 1:3"},
      {"\x06<a/>", "unknown token at 1:1"},
      {"\xFF<a/>", "unknown token at 1:1"},
      {"<a/>\x06", "unknown token at 1:5"},
      // References.
      {"<a>&#0;</a>", "malformed entity reference at 1:4"},
      {"<a>&#xD800;</a>", "malformed entity reference at 1:4"},
      {"<a x='&#xFFFF;'/>", "malformed entity reference at 1:7"},
      {"<a>&#x110000;</a>", "malformed entity reference at 1:4"},
      {"<a>&#99999999999999999999;</a>", "malformed entity reference at 1:4"},
      {"<a>&#X41;</a>", "malformed entity reference at 1:4"},
      {"<a>&#;</a>", "malformed entity reference at 1:4"},
      {"<a>& b</a>", "malformed entity reference at 1:4"},
      {"<a x='&nbsp;'/>", "unknown entity reference 'nbsp' at 1:7"},
      // "]]>" is reported at the end of its run, before the run's references.
      {"<a>&foo; ]]></a>", "']]>' at 1:13 is not allowed inside a character data"},
      // Tags and attributes.
      {"<a x='1'y='2'/>", "expected a whitespace not 'y' at 1:9"},
      {"<a x/>", "expected '=' not '/' at 1:5"},
      {"<a x=1/>", "expected a quote not '1' at 1:6"},
      {"<1a/>", "invalid name token at 1:2"},
      {"<a:b:c/>", "invalid name token at 1:2"},
      {"<:a/>", "invalid name token at 1:2"},
      {"<a: x='1'/>", "invalid name token at 1:2"},
      {"<a></a x>", "expected '>' not 'x' at 1:8"},
      {"<a></a", "unexpected end of stream"},
      {"<a ", "unexpected end of stream"},
      {"<a><b", "the root node was opened but never closed"},
      {"<a><", "unknown token at 1:4"},
      {"<a><!DOCTYPE a></a>", "unknown token at 1:4"},
      {"<a><!-- x</a>", "expected '-->' at 1:14"},
      {"<a><!-- x --", "expected '-->' at 1:13"},
      {"<a><!-- x ---></a>", "comment at 1:4 contains '--'"},
      {"<a><![CDATA[x</a>", "expected ']]>' at 1:18"},
      {"<a><![CDATA[x]]", "expected ']]>' at 1:16"},
      {"<![CDATA[x]]><a/>", "invalid name token at 1:2"},
      {"x<a/>", "unknown token at 1:1"},
      {"<a/>\n<!DOCTYPE a>", "unknown token at 2:1"},
      {"<!-- c --><!DOCTYPE a><a/>", "XML with DTD detected"},
      // Processing instructions and the declaration.
      {"<a><?xml-stylesheet x?><?XmL x?></a>", "unexpected XML declaration at 1:24"},
      {" <?xml version='1.0'?><a/>", "unexpected XML declaration at 1:2"},
      {"<?xml?><a/>", "unexpected XML declaration at 1:1"},
      {"<a><?p:i x?></a>", "invalid name token at 1:6"},
      {"<a><?pi!?></a>", "expected a whitespace not '!' at 1:8"},
      {"<a><?pi x</a>", "expected '?>' at 1:14"},
      {"<a><?pi", "expected '?>' at 1:8"},
      {"<a><?pi x?", "expected '?>' at 1:11"},
      {"<?xml encoding='UTF-8'?><a/>", "expected 'version' at 1:7"},
      {"<?xml version='2.0'?><a/>", "expected '1' not '2' at 1:16"},
      {"<?xml version='1.'?><a/>", "expected a digit not ''' at 1:18"},
      {"<?xml version='1.0\n'?><a/>", "expected ''' not '\\n' at 1:19"},
      {"<?xml version=\"1.0'?><a/>", "expected '\"' not ''' at 1:19"},
      {"<?xml version='1.0'encoding='UTF-8'?><a/>", "expected a whitespace not 'e' at 1:20"},
      {"<?xml version='1.0' encoding='8bit'?><a/>", "expected an encoding name not '8' at 1:31"},
      {"<?xml version='1.0' standalone='maybe'?><a/>", "expected 'yes' or 'no' at 1:33"},
      {"<?xml version='1.0' standalone='no' encoding='UTF-8'?><a/>", "expected '?>' at 1:37"},
  });
}

// Positions point at the declaring or using attribute or name. A repeated default declaration is
// reported as a repeated attribute, while a repeated prefix declaration is reported as a repeated
// namespace. In the two-prefix case, p:x and q:x both expand to namespace u with local name x, so
// the second one, starting at column 36, collides.
TEST(XmlReader, NamespaceFailures) {
  expect_failures({
      {"<a p:x='1'/>", "an unknown namespace prefix 'p' at 1:4"},
      {"<xmlns:a/>", "the 'xmlns' prefix is used at 1:2, but it must not be"},
      {"<a xmlns:xmlns='urn:x'/>", "the 'xmlns' prefix is used at 1:4, but it must not be"},
      {"<a xmlns:p='http://www.w3.org/2000/xmlns/'/>", "the 'xmlns' URI is used at 1:4, but it must not be declared"},
      {"<a xmlns='http://www.w3.org/2000/xmlns/'/>", "the 'xmlns' URI is used at 1:4, but it must not be declared"},
      {"<a xmlns:xml='urn:x'/>", "'xml' namespace prefix mapped to wrong URI at 1:4"},
      {"<a xmlns:p='http://www.w3.org/XML/1998/namespace'/>",
       "the 'xml' namespace URI is used for not 'xml' prefix at 1:4"},
      {"<a xmlns='http://www.w3.org/XML/1998/namespace'/>",
       "the 'xml' namespace URI is used for not 'xml' prefix at 1:4"},
      {"<a xmlns:p='u' xmlns:p='v'/>", "namespace 'p' at 1:16 is already defined"},
      {"<a xmlns='u' xmlns='v'/>", "attribute 'xmlns' at 1:14 is already defined"},
      {"<a xmlns:p=''/>", "namespace 'p' at 1:4 is mapped to an empty URI"},
      // Same expanded name through two prefixes for one namespace.
      {"<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>", "attribute 'x' at 1:36 is already defined"},
      // A prefix is gone once its element ends.
      {"<a><b xmlns:p='u'/><p:c/></a>", "an unknown namespace prefix 'p' at 1:21"},
      {"<p:a xmlns:p='u'></q:a>", "expected 'p:a' tag, not 'q:a' at 1:18"},
  });
}

// Covers a declaration with spaces around '=', comments and PIs on both sides of the root,
// whitespace before the '>' of an end tag, one quote kind inside the other, "]]" with no '>',
// "]]>" split across two CDATA sections, non-ASCII name characters including a combining mark,
// supplementary and special characters in text, the xml prefix declared to its own URI, a prefix
// redeclared in a child, xmlns='' clearing the default, and CR, LF and tab inside a tag.
TEST(XmlReader, AcceptsWellFormedDocuments) {
  const std::vector<std::string> texts = {
      "<a/>",
      "<?xml version='1.0'?><a/>",
      "<?xml version=\"1.1\" encoding='utf-8' standalone=\"yes\" ?>\n<a/>\n",
      "<?xml version = '1.0' ?><a/>",
      "<!-- before --><?pi data?>\n<a></a >\n<!-- after --><?pi?>\n",
      "<a x='\"' y=\"'\" z='&lt;&#x3C;&#60;'>&gt;&quot;&apos;]]</a>",
      "<a><?xml-stylesheet href='s.css'?><![CDATA[<&]]]]><![CDATA[>]]><!----></a>",
      "<é·ü-.\xCC\x80><_x/></é·ü-.\xCC\x80>",
      "<a>\xF0\x9F\x98\x80\xEF\xBF\xBD\xC2\x85\xE2\x80\xA8</a>",
      "<a xml:lang='en' xmlns:xml='http://www.w3.org/XML/1998/namespace'/>",
      "<p:a xmlns:p='u'><p:b xmlns:p='v' p:x='1'/><c xmlns='' x='1' p:x='2'/></p:a>",
      "<a xmlns:p='u' xmlns:q='v' p:x='1' q:x='2' x='3'/>",
      "<a\r\nx\t=\r'1'\n/>",
  };
  // Each input must come back with no error message at all.
  for (const std::string& text : texts) EXPECT_EQ(failure(text), "(parsed)") << "input: " << text;
}

// Namespace declarations are kept out of attributes(), so r, which carries only declarations, has
// none. name() gives the local name "c" without its prefix, while the element's namespace_id
// resolves through the prefix to urn:p.
TEST(XmlReader, AttributesInOrderWithoutNamespaceDeclarations) {
  const std::string text = "<r xmlns='urn:d' xmlns:p='urn:p'><p:c p:at=\"1\" at='2' xml:lang=''/></r>";
  base::Result<Document> doc = parse(text);
  ASSERT_TRUE(doc) << doc.error().message();
  const NodeId r = doc->root_element();
  EXPECT_TRUE(doc->attributes(r).empty());
  EXPECT_EQ(doc->namespace_uri(doc->node(r).namespace_id), "urn:d");

  const std::vector<NodeId> kids = children(*doc, r);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(doc->name(kids[0]), "c");
  EXPECT_EQ(doc->namespace_uri(doc->node(kids[0]).namespace_id), "urn:p");
  const auto attributes = doc->attributes(kids[0]);
  ASSERT_EQ(attributes.size(), 3u);
  EXPECT_EQ(doc->view(attributes[0].local_name), "at");
  EXPECT_EQ(doc->view(attributes[0].value), "1");
  EXPECT_EQ(doc->namespace_uri(attributes[0].namespace_id), "urn:p");
  EXPECT_EQ(doc->view(attributes[1].local_name), "at");
  EXPECT_EQ(doc->view(attributes[1].value), "2");
  // Unprefixed attributes are in no namespace, whatever the default is.
  EXPECT_EQ(doc->namespace_uri(attributes[1].namespace_id), "");
  // The xml prefix resolves to its fixed URI without any declaration in the text.
  EXPECT_EQ(doc->namespace_uri(attributes[2].namespace_id), "http://www.w3.org/XML/1998/namespace");
  // The empty value's range is empty, right after its opening quote.
  EXPECT_EQ(attributes[2].value_start, attributes[2].value_end);
  // With an empty range, value_start points at the closing quote.
  EXPECT_EQ(text[attributes[2].value_start], '\'');
}

// Literal tab, LF and CR LF become single spaces, but character references are kept as the
// characters they name. Trace for x: " a&#10;b\tc\nd " becomes " a\nb c d ". value_start and
// value_end still cover the raw text, and a value that needed no change reports decoded as false.
TEST(XmlReader, AttributeValuesAreNormalised) {
  const std::string text = "<a x=\" a&#10;b\tc\nd \" y='p\r\nq&#13;&amp;' z='plain'/>";
  base::Result<Document> doc = parse(text);
  ASSERT_TRUE(doc) << doc.error().message();
  const auto attributes = doc->attributes(doc->root_element());
  ASSERT_EQ(attributes.size(), 3u);
  EXPECT_EQ(doc->view(attributes[0].value), " a\nb c d ");
  EXPECT_EQ(source(*doc, attributes[0].value_start, attributes[0].value_end), " a&#10;b\tc\nd ");
  // CR LF is one line end, so one space; a referenced CR stays.
  EXPECT_EQ(doc->view(attributes[1].value), "p q\r&");
  EXPECT_EQ(doc->view(attributes[2].value), "plain");
  EXPECT_FALSE(attributes[2].value.decoded);
}

// Text, references and CDATA sections that touch with no element or comment between them form one
// Text node. A comment splits text, and CR LF or a lone CR becomes LF. Empty CDATA sections add
// nothing to the text but still widen the node's source span.
TEST(XmlReader, TextNodesDecodeAndMerge) {
  const std::string text =
      "<r>&#x41;&#66;&amp;&quot;<b/>x\r\ny\rz<c/>pre<![CDATA[ <b> & ]]>post<!--c-->tail<![CDATA[]]><d/><![CDATA[]]>\n</r>";
  base::Result<Document> doc = parse(text);
  ASSERT_TRUE(doc) << doc.error().message();
  const std::vector<NodeId> kids = children(*doc, doc->root_element());
  std::vector<std::string> seen;
  for (NodeId id : kids) {
    const Node& n = doc->node(id);
    switch (n.kind) {
      case NodeKind::Element: seen.push_back("<" + std::string(doc->name(id)) + ">"); break;
      case NodeKind::Comment: seen.push_back("comment"); break;
      case NodeKind::Text:
        // Each text node is shown both decoded and as its raw source span, so merging and decoding
        // are checked together.
        seen.push_back("'" + std::string(doc->text(id)) + "' from '" + std::string(source(*doc, n.start, n.end)) + "'");
        break;
      default: seen.push_back("?"); break;
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "'AB&\"' from '&#x41;&#66;&amp;&quot;'",
                      "<b>",
                      "'x\ny\nz' from 'x\r\ny\rz'",
                      "<c>",
                      // Merged pieces span from the first piece's start to the last one's end.
                      "'pre <b> & post' from 'pre<![CDATA[ <b> & ]]>post'",
                      "comment",
                      "'tail' from 'tail<![CDATA[]]>'",
                      "<d>",
                      "'\n' from '<![CDATA[]]>\n'",
                  }));
}

// Top-level whitespace produces no node, so four nodes remain: comment, PI, root and the trailing
// comment. Whitespace inside elements is kept as text nodes.
TEST(XmlReader, WhitespaceCdataAndDocumentLevelNodes) {
  const std::string text = "<?xml version='1.0'?>\n<!--a--><?p x?>\n<r>\n  <e><![CDATA[]]></e>\n</r>\n<!--z-->";
  base::Result<Document> doc = parse(text);
  ASSERT_TRUE(doc) << doc.error().message();
  // The declaration is no node; comments and PIs around the root are.
  const std::vector<NodeId> top = children(*doc, kNoNode);
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(doc->node(top[0]).kind, NodeKind::Comment);
  EXPECT_EQ(doc->text(top[0]), "a");
  EXPECT_EQ(doc->node(top[1]).kind, NodeKind::ProcessingInstruction);
  EXPECT_EQ(doc->name(top[1]), "p");
  EXPECT_EQ(doc->text(top[1]), "x");
  EXPECT_EQ(top[2], doc->root_element());
  EXPECT_EQ(doc->node(top[3]).kind, NodeKind::Comment);

  const Node& root = doc->node(doc->root_element());
  // The root's span runs from its start tag through the end of its end tag and leaves out the
  // newline and comment that follow.
  EXPECT_EQ(source(*doc, root.start, root.end), "<r>\n  <e><![CDATA[]]></e>\n</r>");
  const std::vector<NodeId> kids = children(*doc, doc->root_element());
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(doc->text(kids[0]), "\n  ");
  EXPECT_EQ(doc->text(kids[2]), "\n");
  // An empty CDATA section is an empty text node.
  const std::vector<NodeId> inner = children(*doc, kids[1]);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(doc->node(inner[0]).kind, NodeKind::Text);
  EXPECT_EQ(doc->text(inner[0]), "");
  // The empty text node still records its parent like any other child.
  EXPECT_EQ(doc->node(inner[0]).parent, kids[1]);
}

// Inputs that would expose recursion or quadratic work; each must finish quickly.
TEST(XmlReader, HostileInputs) {
  // Deep enough that nesting handled by recursion on the call stack would likely overflow it.
  constexpr size_t kDepth = 100'000;
  std::string deep;
  for (size_t i = 0; i < kDepth; ++i) deep += "<a>";
  // The unclosed form is checked first, and then the same string is completed with matching end
  // tags.
  EXPECT_EQ(failure(deep), "the root node was opened but never closed");
  for (size_t i = 0; i < kDepth; ++i) deep += "</a>";
  base::Result<Document> nested = parse(deep);
  ASSERT_TRUE(nested);
  // The node count is one more than the element count for the fully closed nesting.
  EXPECT_EQ(nested->node_count(), kDepth + 1);

  // 10 << 20 is 10,485,760 bytes of 'x', which must come back as a single text node of that exact
  // size.
  const std::string big = "<a>" + std::string(10 << 20, 'x') + "</a>";
  base::Result<Document> one_text = parse(big);
  ASSERT_TRUE(one_text);
  EXPECT_EQ(one_text->text(one_text->node(one_text->root_element()).first_child).size(), size_t{10} << 20);

  std::string amps = "<a>";
  // 2 << 20 is 2,097,152 references; each decodes to one '&', so the text shrinks from five bytes
  // to one per reference.
  for (size_t i = 0; i < (2 << 20); ++i) amps += "&amp;";
  amps += "</a>";
  base::Result<Document> decoded = parse(amps);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->text(decoded->node(decoded->root_element()).first_child), std::string(2 << 20, '&'));

  std::string many = "<a xmlns:p='u'";
  // One prefix declaration plus a million distinct unprefixed attributes must parse, which
  // exercises duplicate checking at scale.
  for (size_t i = 0; i < 1'000'000; ++i) many += " a" + std::to_string(i) + "=''";
  EXPECT_EQ(failure(many + "/>"), "(parsed)");
  // p:a7 is in namespace u and does not clash, but the trailing a7 repeats the unprefixed a7 made
  // at i = 7. Only the start of the message is checked, since the column is very large.
  EXPECT_TRUE(failure(many + " p:a7='' a7=''/>").starts_with("attribute 'a7' at 1:"));

  std::string prefixes = "<a";
  // 100,000 prefix declarations on one element, followed by 100,000 children resolving p0,
  // exercise prefix lookup with a large scope.
  for (size_t i = 0; i < 100'000; ++i) prefixes += " xmlns:p" + std::to_string(i) + "='u" + std::to_string(i) + "'";
  prefixes += ">";
  for (size_t i = 0; i < 100'000; ++i) prefixes += "<p0:b/>";
  EXPECT_EQ(failure(prefixes + "</a>"), "(parsed)");
}

}  // namespace
}  // namespace tavrel::xml
