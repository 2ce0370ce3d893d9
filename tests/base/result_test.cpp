#include "base/result.h"

#include "base/check.h"

#include <gtest/gtest.h>

namespace tavrel::base {
namespace {

TEST(Error, TextJoinsTheCauseChain) {
  EXPECT_EQ(Error("alone").text(), "alone");
  const Error chained("Cannot open x", Error("middle", Error("No such file or directory")));
  EXPECT_EQ(chained.text(), "Cannot open x: middle: No such file or directory");
  EXPECT_EQ(chained.cause()->message(), "middle");
}

TEST(Result, HoldsAValueOrAnError) {
  Result<int> ok = 3;
  Result<int> bad = Error("no");
  EXPECT_TRUE(ok && *ok == 3);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "no");
  Result<void> done;
  Result<void> failed = Error("x");
  EXPECT_TRUE(done);
  EXPECT_FALSE(failed);
}

Result<int> half(int n) {
  if (n % 2 != 0) return Error("odd");
  return n / 2;
}

Result<void> even(int n) {
  if (n % 2 != 0) return Error("odd");
  return {};
}

// Each helper forwards the first error and otherwise lets the function go on.
Result<int> quarter(int n) {
  Result<int> h = half(n);
  TAVREL_RETURN_IF_ERROR(h);
  TAVREL_TRY(even(*h));
  return *h / 2;
}

TEST(Result, PropagationHelpersReturnTheFirstError) {
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(7).error().text(), "odd");   // from half
  EXPECT_EQ(quarter(6).error().text(), "odd");   // from even
}

// Reading the wrong side used to be an assert, compiled out of every Release
// build (this suite's included): value() on an error handed out garbage.
TEST(ResultDeathTest, ReadingTheWrongSideAbortsInEveryBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Result<int> bad = Error("disk on fire");
  Result<int> ok = 3;
  Result<void> failed = Error("no room");
  Result<void> done;
  EXPECT_DEATH((void)bad.value(), "Result::value\\(\\) read from a result that holds an error \\(disk on fire\\)");
  EXPECT_DEATH((void)*bad, "holds an error");
  EXPECT_DEATH((void)std::move(bad).value(), "holds an error");
  EXPECT_DEATH(failed.value(), "holds an error \\(no room\\)");
  EXPECT_DEATH((void)ok.error(), "Result::error\\(\\) read from a result that holds a value");
  EXPECT_DEATH((void)std::move(done).error(), "holds a value");
  EXPECT_DEATH(TAVREL_CHECK(1 + 1 == 3, "arithmetic broke"), "internal check failed at .*result_test.cpp:[0-9]+: arithmetic broke");
}

}  // namespace
}  // namespace tavrel::base
