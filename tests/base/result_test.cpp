#include "base/result.h"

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

}  // namespace
}  // namespace tavrel::base
