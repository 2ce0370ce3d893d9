/*
 * Checks the syntax scanner for YAML, JSON, INI and XML by rendering each line's tokens as
 * letter-tagged text and comparing it with expected strings. scan takes every line of a document
 * at once and returns one token list per line. This lets block scalars, XML comments and CDATA
 * carry state from one line to the next. Token positions count characters rather than bytes, and
 * render turns them back into byte offsets before slicing. Further tests pin classify_word's
 * verdicts and feed random fragments to every format.
 */
#include "highlight/highlight.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/unicode.h"

namespace tavrel::highlight {
namespace {

using formats::Format;
using Lines = std::vector<std::string>;

// Renders one line's tokens as "K[key] P[:] ..." so expectations read like the
// line itself. Letters: Key, String, Number, Word (keyword), Comment,
// Punctuation, Tag, Attribute, teXt.
std::string render(const std::string& line, std::span<const TokenSpan> tokens) {
  // Indexed by the Token value, so the letter order has to follow the order of Token's
  // enumerators.
  static const char kLetters[] = "KSNWCPTAX";
  std::string out;
  for (const TokenSpan& t : tokens) {
    // start and end are character indices; converting both to byte offsets lets substr cut
    // multibyte text correctly, e.g. characters 0 to 2 of a line starting with two three-byte
    // characters become bytes 0 to 6.
    const size_t from = base::byte_offset_of_char(line, t.start);
    const size_t to = base::byte_offset_of_char(line, t.end);
    // Gaps between tokens, such as spaces, are not rendered, so "k: 1" gives "K[k] P[:] N[1]".
    if (!out.empty()) out += ' ';
    out += kLetters[static_cast<int>(t.kind)];
    out += '[' + line.substr(from, to - from) + ']';
  }
  return out;
}

std::vector<std::string> render_all(Format format, const Lines& lines) {
  const auto tokens = scan(format, lines);
  std::vector<std::string> out;
  // Indexes tokens by line, relying on scan returning one entry per input line; a blank line
  // yields no tokens and renders as an empty string.
  for (size_t i = 0; i < lines.size(); ++i) out.push_back(render(lines[i], tokens[i]));
  return out;
}

struct Case {
  Format format;
  Lines lines;
  std::vector<std::string> expected;
};

TEST(Scan, Cases) {
  const Case cases[] = {
      // YAML: a block scalar holds deeper lines and blank lines, and ends at the key's indentation.
      {Format::Yaml,
       {"key: |", "  line one", "", "  line two", "next: 1"},
       {"K[key] P[:] P[|]", "S[  line one]", "", "S[  line two]", "K[next] P[:] N[1]"}},
      {Format::Yaml, {"  run: >-2 # folded", "    text"}, {"K[run] P[:] P[>-2] C[# folded]", "S[    text]"}},
      {Format::Yaml, {"- key: \"x\" # c"}, {"P[-] K[key] P[:] S[\"x\"] C[# c]"}},
      {Format::Yaml, {"addr: host:80", "a:b", "- - x"}, {"K[addr] P[:] S[host:80]", "S[a:b]", "P[-] P[-] S[x]"}},
      {Format::Yaml,
       {"a: &anchor value", "b: *alias", "c: a#b", "'it''s': !!str 7"},
       {"K[a] P[:] T[&anchor] S[value]", "K[b] P[:] T[*alias]", "K[c] P[:] S[a#b]", "K['it''s'] P[:] T[!!str] N[7]"}},
      {Format::Yaml, {"---", "  # note", "%YAML 1.2", "..."}, {"P[---]", "C[# note]", "T[%YAML 1.2]", "P[...]"}},
      {Format::Yaml, {"k: [a, 1, {x}]"}, {"K[k] P[:] P[[] S[a] P[,] N[1] P[,] P[{] S[x] P[}] P[]]"}},
      {Format::Yaml, {"s: \"open", "t: 'a''b' tail"}, {"K[s] P[:] S[\"open]", "K[t] P[:] S['a''b'] S[tail]"}},
      // JSON.
      {Format::Json,
       {"{\"a\": -1.5e+3, \"b\": [true, nul]}"},
       {"P[{] K[\"a\"] P[:] N[-1.5e+3] P[,] K[\"b\"] P[:] P[[] W[true] P[,] W[nul] P[]] P[}]"}},
      {Format::Json, {"  \"k\\\"q\" : \"unterminated"}, {"K[\"k\\\"q\"] P[:] S[\"unterminated]"}},
      {Format::Json, {"- x"}, {"P[-] W[x]"}},
      // INI.
      {Format::Ini,
       {"[db] ; main", "port = 80 # x", "v = \"a;b\" ; c", "garbage", "", "  ; note"},
       {"P[[] T[db] P[]] C[; main]", "K[port] P[=] N[80] C[# x]", "K[v] P[=] S[\"a;b\"] C[; c]", "X[garbage]", "",
        "C[; note]"}},
      {Format::Ini, {"k=#x", "flag = Yes", "[open", "= v"}, {"K[k] P[=] S[#x]", "K[flag] P[=] W[Yes]", "P[[] T[open]", "P[=] S[v]"}},
      // XML.
      {Format::Xml,
       {"<!-- a", "b", "", "c -->  <x/>"},
       {"C[<!-- a]", "C[b]", "", "C[c -->] X[  ] P[<] T[x] P[/] P[>]"}},
      {Format::Xml, {"<a x=\"1\">a &amp; b</a>"},
       {"P[<] T[a] A[x] P[=] S[\"1\"] P[>] X[a ] W[&amp;] X[ b] P[</] T[a] P[>]"}},
      {Format::Xml, {"<![CDATA[one", "two]]>rest &x"}, {"P[<![CDATA[] S[one]", "S[two] P[]]>] X[rest &x]"}},
      {Format::Xml, {"<?xml version='1.0'?>", "<b", "  y='2'/>"},
       {"P[<?] T[xml] A[version] P[=] S['1.0'] P[?] P[>]", "P[<] T[b]", "A[y] P[=] S['2'] P[/] P[>]"}},
  };
  for (const Case& c : cases) EXPECT_EQ(render_all(c.format, c.lines), c.expected) << c.lines[0];
}

TEST(Scan, PositionsCountCharacters) {
  const LineTokens tokens = scan(Format::Yaml, Lines{"名前: \"值\" # 註"});
  // Spans are compared directly to pin character counts: the two-character key covers 0 to 2, the
  // quoted one-character string 4 to 7 with both quotes, the comment 8 to 11.
  EXPECT_EQ(std::vector<TokenSpan>(tokens[0].begin(), tokens[0].end()), (std::vector<TokenSpan>{{0, 2, Token::Key},
                                               {2, 3, Token::Punctuation},
                                               {4, 7, Token::String},
                                               {8, 11, Token::Comment}}));
  // A no-break space counts as white space before a comment.
  EXPECT_EQ(render_all(Format::Ini, {"k = v\xC2\xA0# c"}), std::vector<std::string>{"K[k] P[=] S[v] C[# c]"});
}

TEST(Scan, ClassifyWord) {
  struct Word {
    const char* text;
    Token kind;
  };
  const Word words[] = {
      {"yes", Token::Keyword}, {"No", Token::Keyword},   {"~", Token::Keyword},   {"FALSE", Token::Keyword},
      {"0x1F", Token::Number}, {"-3", Token::Number},    {"1e5", Token::Number},  {"inf", Token::Number},
      {"NaN", Token::Number},  {"+.5", Token::Number},   {"7.", Token::Number},   {".inf", Token::String},
      {"0x", Token::String},   {"0xZZ", Token::String},  {"-", Token::String},    {"1e", Token::String},
      {"1_000", Token::String}, {"yes!", Token::String}, {"--5", Token::Number},
  };
  // Keywords match regardless of case and include a lone tilde; a number needs digits after 0x or
  // e, and an underscore or trailing text makes the word a String.
  for (const Word& w : words) EXPECT_EQ(classify_word(w.text), w.kind) << w.text;
}

// Arbitrary text, valid or not, gets well-formed tokens: ordered, non-empty,
// non-overlapping and within the line.
TEST(Scan, AnyInputGivesWellFormedTokens) {
  static const std::string kPieces[] = {"\"", "'", "\\", ":", " ", "\t", "#", ";", "=", "-", "[", "]", "{", "}",
                                        ",", "<", ">", "/", "?", "!", "&", "*", "|", "a", "1", "e", "é", "\xFF",
                                        "\xE4\xB8", "<!--", "-->", "<![CDATA[", "]]>", "\xE3\x80\x80", "0x"};
  // A fixed seed makes every run generate the same lines, so a failure can be reproduced.
  std::mt19937 rng(42);
  for (Format format : {Format::Yaml, Format::Json, Format::Xml, Format::Ini}) {
    for (int round = 0; round < 300; ++round) {
      // One to six lines per round, each of up to eleven pieces; some pieces are bare high bytes
      // or cut-off multibyte sequences, so invalid UTF-8 is covered.
      Lines lines(1 + rng() % 6);
      for (auto& line : lines) {
        const size_t pieces = rng() % 12;
        for (size_t i = 0; i < pieces; ++i) line += kPieces[rng() % std::size(kPieces)];
      }
      const auto tokens = scan(format, lines);
      ASSERT_EQ(tokens.size(), lines.size());
      for (size_t i = 0; i < lines.size(); ++i) {
        size_t at = 0;
        for (const TokenSpan& t : tokens[i]) {
          // A token may start where the previous one ended but never before it; ASSERT stops at
          // the first bad line instead of piling up later failures.
          ASSERT_LE(at, t.start) << lines[i];
          ASSERT_LT(t.start, t.end) << lines[i];
          at = t.end;
        }
        // The last end is checked against the character count, not the byte length, because spans
        // are measured in characters.
        ASSERT_LE(at, base::count_chars(lines[i])) << lines[i];
      }
    }
  }
}

}  // namespace
}  // namespace tavrel::highlight
