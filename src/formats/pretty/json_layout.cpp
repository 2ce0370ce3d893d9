// The JSON layout: one pass over the characters that drops white space outside
// strings and writes line breaks and indentation around brackets and commas.
// Strings and numbers pass through byte for byte, so no value can change.
#include "formats/detail/layouts.h"

namespace tavrel::formats::detail {

namespace {

bool is_dropped(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

void line_break(std::string& out, size_t depth) {
  out += '\n';
  out.append(depth * 2, ' ');
}

}  // namespace

Result<std::string> layout_json(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  char previous = 0;  // the last character copied outside white space
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out += c;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (is_dropped(c)) {
      continue;
    } else if (c == '"') {
      out += c;
      in_string = true;
    } else if (c == ',') {
      out += c;
      line_break(out, depth);
    } else if (c == ':') {
      out += ": ";
    } else if (c == '[' || c == '{') {
      out += c;
      ++depth;
      size_t next = i + 1;
      while (next < text.size() && is_dropped(text[next])) ++next;
      const char close = c == '[' ? ']' : '}';
      if (next >= text.size() || text[next] != close) line_break(out, depth);
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
      const char open = c == ']' ? '[' : '{';
      if (previous != open) line_break(out, depth);
      out += c;
    } else {
      out += c;
    }
    previous = c;
    if (out.size() > kMaxDocumentBytes) return formatted_too_large();
  }
  return out;
}

}  // namespace tavrel::formats::detail
