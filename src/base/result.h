// Error and Result<T>: how every fallible operation reports failure.
//
// An Error is a message plus an optional cause, which may have its own cause.
// Its full text is the message followed by ": " and each cause's message in
// turn. Program messages are chosen in the current language when the error is
// made; operating-system and library messages are passed through unchanged.
#pragma once

#include <cassert>  // not used here; formats/yaml_json.cpp still reaches assert through it
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace tavrel::base {

class Error;

namespace detail {
// Abort with a message naming the misuse; reading the wrong side of a Result
// would otherwise hand out a default value or crash somewhere unrelated.
[[noreturn]] void value_missing(const Error& error);
[[noreturn]] void error_missing();
}  // namespace detail

// ---- Error ------------------------------------------------------------------

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  // An error that wraps the reason it happened, e.g. "Cannot open x" over "No such file".
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& message() const { return message_; }
  // The wrapped error, or null when this error has no cause.
  const Error* cause() const { return cause_.get(); }
  // The message and every cause's message, joined with ": ".
  std::string text() const;

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;  // shared so that errors copy cheaply
};

// ---- Result<T> --------------------------------------------------------------

// A value or an Error, shaped like std::expected. Reading value() from a result
// that holds an error, or error() from one that holds a value, aborts with a
// message in every build.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { check_value(); return std::get<0>(state_); }
  const T& value() const& { check_value(); return std::get<0>(state_); }
  T&& value() && { check_value(); return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { check_error(); return std::get<1>(state_); }
  Error&& error() && { check_error(); return std::get<1>(std::move(state_)); }

 private:
  void check_value() const {
    if (!has_value()) detail::value_missing(std::get<1>(state_));
  }
  void check_error() const {
    if (has_value()) detail::error_missing();
  }

  std::variant<T, Error> state_;
};

// Success without a value, or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  void value() const {
    if (failed_) detail::value_missing(error_);
  }
  const Error& error() const& { check_error(); return error_; }
  Error&& error() && { check_error(); return std::move(error_); }

 private:
  void check_error() const {
    if (!failed_) detail::error_missing();
  }

  Error error_;
  bool failed_ = false;
};

}  // namespace tavrel::base

// ---- Propagation --------------------------------------------------------------

// Returns the error held by `result`, a named Result, from the enclosing
// function (which returns a Result) when there is one; otherwise goes on, and
// the value is still in `result`:
//   Result<Store> store = Store::open(dir);
//   TAVREL_RETURN_IF_ERROR(store);
#define TAVREL_RETURN_IF_ERROR(result)               \
  do {                                               \
    if (!(result)) return std::move(result).error(); \
  } while (0)

// Evaluates `expr`, a Result whose value is not needed (typically Result<void>),
// and returns its error from the enclosing function when there is one.
#define TAVREL_TRY(expr)                                                                 \
  do {                                                                                   \
    if (auto tavrel_try_ = (expr); !tavrel_try_) return std::move(tavrel_try_).error(); \
  } while (0)
