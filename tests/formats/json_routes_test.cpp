// The JSON reader builds its fields from the strict check's own pass; the
// route through tree-sitter's JSON grammar is its oracle. Every text here must
// give identical parse results both ways: the same fields, or the same message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "formats/detail/readers.h"
#include "i18n/lang.h"

namespace tavrel::formats::detail {
namespace {

std::string describe(const Result<FieldList>& result) {
  if (!result) return "error: " + result.error().text();
  std::string out;
  for (const Field& f : result->copy_all()) {
    out += f.id() + " " + f.label + " " + std::string(kind_name(f.kind)) + " '" + f.value + "' " + std::to_string(f.start) + ".." +
           std::to_string(f.end) + (f.container ? " c" : "") + (f.editable ? " e" : "") + (f.sensitive ? " s" : "") +
           "\n";
  }
  return out;
}

// Compares in a fixed order: first whether both routes succeeded, then either full field equality
// or identical error text. Failure output shows at most the first 200 bytes of the input, followed
// by both descriptions.
void expect_same(std::string_view text) {
  const Result<FieldList> ours = read_json(text);
  const Result<FieldList> oracle = read_json_with_tree_sitter(text);
  // Fatal assertion, so the comparisons below only dereference results once both routes agree on
  // success or failure.
  ASSERT_EQ(ours.has_value(), oracle.has_value()) << text.substr(0, 200) << "\n" << describe(ours) << describe(oracle);
  if (ours) {
    ASSERT_TRUE(*ours == *oracle) << text.substr(0, 200) << "\n" << describe(ours) << "---\n" << describe(oracle);
  } else {
    ASSERT_EQ(ours.error().text(), oracle.error().text()) << text.substr(0, 200);
  }
}

class JsonRoutes : public ::testing::Test {
 protected:
  // Messages are compared as text, so the language is fixed before each test.
  void SetUp() override { i18n::set_current_lang(i18n::Lang::English); }
};

TEST_F(JsonRoutes, HandWrittenCases) {
  for (const char* text : {
           "", "  ", "1", "-0.5e+10", "\"s\"", "true", "null", "[]", "{}", "[[]]", "{\"a\": {}}",
           "{\"a\": 1, \"b\": [1, 2.5, -3e+2, true, false, null, \"x\"], \"c\": {\"d\": {\"e\": []}}}",
           " \r\n\t[1 ,\r\n 2 ] \n",
           // Keys: escapes, duplicates after decoding, sensitive words, non-ASCII.
           "{\"a\\u0062\": 1, \"ab\": 2}", "{\"x\": 1,\n\n \"x\": 2}", "{\"Api\\u004beY\": {\"inner\": 1}}",
           "{\"Secret\": [1, {\"k\": 2}]}", "{\"\\u00c9TOKEN\": 1}", "{\"\xC3\x89tOKEN\": 1}",
           "{\"\": 1, \"\\\"\": 2, \"[0]\": 3, \"$\": 4}", "[{\"a\": 1}, {\"a\": 1}]",
           "{\"a\": 1, \"b\": {\"a\": 2, \"a\": 3}}",
           // Strings: escapes, surrogate pairs, raw non-ASCII.
           "[\"\\t\\n\\\\\\/\\b\\f\\r\\\"\", \"\\ud83d\\ude00\", \"é€😀\", \"\\u0000\"]",
           // Failures of the check, with a duplicate key before them.
           "{\"a\": 1, \"a\": 2, }", "[1, 2", "{\"a\" 1}", "[1] x", "{\"a\": 1, \"a\": [1,]}",
       }) {
    // The assertions in expect_same print only a 200-byte prefix; the trace attaches the whole
    // text to any failure.
    SCOPED_TRACE(text);
    expect_same(text);
  }
}

TEST_F(JsonRoutes, DepthLimits) {
  // Each depth is tried as bare arrays and as objects nested through key "k"; for depth 2 the
  // texts are [[]] and {"k":{"k":1}}. The three adjacent depths make both routes handle any
  // nesting limit near them the same way.
  for (int depth : {126, 127, 128}) {
    expect_same(std::string(depth, '[') + std::string(depth, ']'));
    std::string objects;
    for (int i = 0; i < depth; ++i) objects += "{\"k\":";
    objects += "1" + std::string(depth, '}');
    expect_same(objects);
  }
}

TEST_F(JsonRoutes, Fixtures) {
  // The fixture directory is found from the TAVREL_SOURCE_DIR macro, so files are read from the
  // source tree.
  const std::filesystem::path root = std::filesystem::path(TAVREL_SOURCE_DIR) / "tests" / "fixtures";
  size_t count = 0;
  // Not recursive: only .json files directly in the fixtures directory are compared.
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (entry.path().extension() != ".json") continue;
    // Binary mode keeps bytes such as \r\n as they are in the file, so spans are compared on the
    // exact content.
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    expect_same(text);
    ++count;
  }
  // Keeps the test from passing silently when fewer than two JSON fixtures are found.
  EXPECT_GE(count, 2u);
}

// Random documents: keys drawn from a small set (so duplicates happen), every
// kind of scalar, nesting, odd white space; then each one cut short and with
// one byte changed, so that the failures are compared too.
class Generator {
 public:
  // A fixed seed gives the same documents on every run, so a failure reproduces.
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string document() {
    std::string out;
    space(out);
    value(out, 0);
    space(out);
    return out;
  }

  // Uniform in [0, n-1]; the test also uses it for cut points and byte positions.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

 private:
  void space(std::string& out) {
    // Two empty entries make no white space at all come up 2 times in 6.
    static const char* const kSpaces[] = {"", "", " ", "\n", "\r\n  ", "\t"};
    out += kSpaces[pick(6)];
  }

  void value(std::string& out, int depth) {
    static const char* const kScalars[] = {
        "0", "-1", "12.5", "1e+5", "2E-3", "-0.0e0", "true", "false", "null", "\"\"", "\"plain\"",
        "\"tab\\tquote\\\"\"", "\"\\u00e9\\ud83d\\ude00\"", "\"é 緩存\"", "123456789012345678901234567890"};
    // Choices 1 and 2 open an object or an array, and 0 and 3 give a scalar. Past depth 6 only a
    // scalar is written, so at most 7 containers nest.
    const size_t choice = depth > 6 ? 0 : pick(4);
    if (choice == 1 || choice == 2) {
      const bool object = choice == 1;
      out += object ? '{' : '[';
      // n may be 0, which gives an empty {} or [].
      const size_t n = pick(5);
      for (size_t i = 0; i < n; ++i) {
        // Commas go only between entries, so every generated document is valid before it is cut or
        // changed.
        if (i > 0) out += ',';
        space(out);
        if (object) {
          static const char* const kKeys[] = {"\"a\"", "\"b\"", "\"password\"", "\"Token\"", "\"\\u0061\"",
                                              "\"x y\"", "\"配置\"", "\"k\\\"q\""};
          out += kKeys[pick(8)];
          space(out);
          out += ':';
          space(out);
        }
        value(out, depth + 1);
        space(out);
      }
      out += object ? '}' : ']';
    } else {
      out += kScalars[pick(15)];
    }
  }

  std::mt19937 rng_;
};

TEST_F(JsonRoutes, GeneratedDocuments) {
  Generator gen(14);
  for (int i = 0; i < 3000; ++i) {
    const std::string text = gen.document();
    expect_same(text);
    if (!text.empty()) {
      // The cut length is in [0, size-1], so the prefix is always shorter than the full text.
      expect_same(std::string_view(text).substr(0, gen.pick(text.size())));
      std::string changed = text;
      // The literal holds a backslash and a '0' as separate bytes; sizeof counts the terminating
      // NUL, hence the - 1.
      static const char kBytes[] = "{}[],:\" \\0e+-x";
      changed[gen.pick(changed.size())] = kBytes[gen.pick(sizeof kBytes - 1)];
      expect_same(changed);
    }
    // Stops at the first fatal mismatch rather than reporting up to 3000 documents.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace tavrel::formats::detail
