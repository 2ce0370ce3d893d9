/*
 * Turns instants into UTC text without gmtime or time_t. store_timestamp splits the nanosecond
 * count into whole seconds and a non-negative fraction, civil_from_seconds turns the seconds into
 * a date and time of day, and the fraction is appended with the fewest digits that state it
 * exactly. import_time_text runs whole seconds through the same conversion and ends with Z instead
 * of an offset.
 */
#include "base/clock.h"

#include <fmt/format.h>

namespace tavrel::base {

namespace {

struct CivilTime {
  int64_t year;
  unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian), so that dates
// far outside time_t's comfortable range need no gmtime().
CivilTime civil_from_seconds(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Floors toward the earlier day: -1 second gives days -1 and rest 86399, which prints as
  // 1969-12-31T23:59:59.
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  days += 719468;
  // Eras are 400-year cycles of 146097 days; subtracting 146096 first makes the division floor for
  // negative day counts.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day, static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60),
          static_cast<unsigned>(rest % 60)};
}

}  // namespace

std::string store_timestamp() { return store_timestamp(std::chrono::system_clock::now()); }

std::string store_timestamp(std::chrono::system_clock::time_point when) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  int64_t seconds = ns / 1'000'000'000;
  int64_t nanos = ns % 1'000'000'000;
  if (nanos < 0) {
    nanos += 1'000'000'000;
    seconds -= 1;
  }
  const CivilTime t = civil_from_seconds(seconds);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute,
                                t.second);
  if (nanos != 0) {
    // For example, 500000000 ns gives .500 and 1500 ns gives .000001500.
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  out += "+00:00";
  return out;
}

std::string import_time_text(int64_t unix_seconds) {
  const CivilTime t = civil_from_seconds(unix_seconds);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace tavrel::base
