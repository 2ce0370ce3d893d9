/*
 * Checks the text forms of time and the digest helpers. store_timestamp always writes UTC with
 * "+00:00", and adds a fraction of 3, 6 or 9 digits only when the sub-second part needs it.
 * import_time_text gives whole seconds with "Z", before the epoch as well. sha256_hex is checked
 * against standard vectors, and uuid_v4 against the version-4 layout.
 */
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/digest.h"

namespace tavrel::base {
namespace {

TEST(StoreTimestamp, ShowsOnlyTheDigitsTheFractionNeeds) {
  using namespace std::chrono;
  const system_clock::time_point base{seconds{1714552212}};  // 2024-05-01T08:30:12Z
  EXPECT_EQ(store_timestamp(base), "2024-05-01T08:30:12+00:00");
  EXPECT_EQ(store_timestamp(base + milliseconds{500}), "2024-05-01T08:30:12.500+00:00");
  // 1.5 ms cannot be written in milliseconds, so six digits are used: ".001500".
  EXPECT_EQ(store_timestamp(base + microseconds{1500}), "2024-05-01T08:30:12.001500+00:00");
  // 7 ns needs all nine digits.
  EXPECT_EQ(store_timestamp(base + nanoseconds{7}), "2024-05-01T08:30:12.000000007+00:00");
  EXPECT_EQ(store_timestamp(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
}

TEST(ImportTimeText, IsUtcWithoutFraction) {
  EXPECT_EQ(import_time_text(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(import_time_text(1709164800), "2024-02-29T00:00:00Z");  // leap day
  // A negative count gives the last second before the epoch.
  EXPECT_EQ(import_time_text(-1), "1969-12-31T23:59:59Z");
}

TEST(Digest, Sha256AndUuidForms) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string id = uuid_v4();
  ASSERT_EQ(id.size(), 36u);
  // Position 14 holds the version digit of a version-4 UUID.
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(id, uuid_v4());
  for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-') << id;
}

}  // namespace
}  // namespace tavrel::base
