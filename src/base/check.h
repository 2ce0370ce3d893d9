// Checks that guard data and stay on in every build.
//
// `assert` disappears under NDEBUG, which every Release build defines; a check
// whose failure would let the program go on with a wrong digest or a value
// that is not there must stop the program instead, in every build. These
// checks print what happened and where to standard error, then abort.
#pragma once

namespace tavrel::base {

// Prints "tavrel: internal check failed at FILE:LINE: WHAT" to standard error
// and aborts. Meant for conditions no input can cause, only a fault in this
// program or in a library under it.
[[noreturn]] void check_failed(const char* what, const char* file, int line);

}  // namespace tavrel::base

// Stops the program with `what` when `condition` is false, in every build.
#define TAVREL_CHECK(condition, what) \
  ((condition) ? static_cast<void>(0) : ::tavrel::base::check_failed((what), __FILE__, __LINE__))
