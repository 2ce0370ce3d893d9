#include "base/result.h"

#include <cstdio>
#include <cstdlib>

#include "base/check.h"

namespace tavrel::base {

std::string Error::text() const {
  std::string out = message_;
  for (const Error* c = cause(); c != nullptr; c = c->cause()) {
    out += ": ";
    out += c->message();
  }
  return out;
}

void check_failed(const char* what, const char* file, int line) {
  // stderr is unbuffered; nothing else is flushed on purpose, because the
  // state that failed the check may be what a flush would write.
  std::fprintf(stderr, "tavrel: internal check failed at %s:%d: %s\n", file, line, what);
  std::abort();
}

namespace detail {

void value_missing(const Error& error) {
  const std::string what = "Result::value() read from a result that holds an error (" + error.text() + ")";
  check_failed(what.c_str(), __FILE__, __LINE__);
}

void error_missing() {
  check_failed("Result::error() read from a result that holds a value", __FILE__, __LINE__);
}

}  // namespace detail
}  // namespace tavrel::base
