#include "import/pattern.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include "i18n/text.h"

namespace tavrel::import {

// ---- Matcher ----------------------------------------------------------------

Result<Matcher> Matcher::compile(std::string_view regex) {
  RE2::Options options;
  options.set_log_errors(false);  // the error goes to the caller, not to stderr
  auto re = std::make_shared<const re2::RE2>(re2::StringPiece(regex.data(), regex.size()), options);
  if (!re->ok()) return Error(re->error());
  Matcher matcher;
  matcher.re_ = std::move(re);
  return matcher;
}

NameMatch Matcher::search(std::string_view name) const {
  const re2::StringPiece text(name.data(), name.size());
  const bool has_group = re_->NumberOfCapturingGroups() >= 1;
  re2::StringPiece groups[2];
  NameMatch out;
  out.matched = re_->Match(text, 0, text.size(), RE2::UNANCHORED, groups, has_group ? 2 : 1);
  // A group that did not take part has a null data pointer; an empty one that
  // did has a non-null pointer and length zero.
  if (out.matched && has_group && groups[1].data() != nullptr) out.captured = std::string(groups[1]);
  return out;
}

// ---- PatternMode ------------------------------------------------------------

std::string glob_to_regex(std::string_view glob) {
  // "*" and "?" are ASCII, so they never occur inside a multi-byte character;
  // the literal runs between them are quoted whole.
  std::string body;
  size_t run = 0;
  auto flush = [&](size_t end) {
    if (end > run) body += RE2::QuoteMeta(re2::StringPiece(glob.data() + run, end - run));
  };
  for (size_t i = 0; i < glob.size(); ++i) {
    if (glob[i] != '*' && glob[i] != '?') continue;
    flush(i);
    body += glob[i] == '*' ? ".*" : ".";
    run = i + 1;
  }
  flush(glob.size());
  // (?s: lets "." match line breaks; the group captures nothing.
  return "^(?s:" + body + ")$";
}

Result<Matcher> PatternMode::matcher(PatternMode mode, std::string_view pattern) {
  if (pattern.empty()) return Error(i18n::tr("Enter a filename filter", "請輸入檔名篩選條件"));
  const std::string regex = mode == Regex ? std::string(pattern) : glob_to_regex(pattern);
  Result<Matcher> compiled = Matcher::compile(regex);
  if (!compiled) {
    return Error(i18n::tr("Invalid filter: {}", "篩選條件無效：{}", pattern), std::move(compiled).error());
  }
  return compiled;
}

// ---- Version time -----------------------------------------------------------

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// YYYYMMDD as a real calendar day, or none.
std::optional<std::string> parse_day(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
  }
  auto number = [&](size_t from, size_t count) {
    int value = 0;
    for (size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const int year = number(0, 4), month = number(4, 2), day = number(6, 2);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > days) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}T00:00:00Z", year, month, day);
}

}  // namespace

std::optional<std::string> stamp(std::string_view name, const std::optional<std::string>& captured) {
  if (captured) return parse_day(*captured);
  // Pieces between non-digits, searched from the end: the rightmost run of exactly eight digits.
  size_t end = name.size();
  while (end > 0) {
    size_t start = end;
    while (start > 0 && is_digit(name[start - 1])) --start;
    if (end - start == 8) return parse_day(name.substr(start, 8));
    end = start > 0 ? start - 1 : 0;
  }
  return std::nullopt;
}

}  // namespace tavrel::import
