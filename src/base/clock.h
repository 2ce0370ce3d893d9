// Time stamps: the store timestamp (UTC RFC 3339 with "+00:00") and the
// import time text (YYYY-MM-DDTHH:MM:SSZ).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace tavrel::base {

// The current time as a store timestamp, e.g. 2024-05-01T08:30:12.500+00:00.
std::string store_timestamp();

// A store timestamp for a given instant: the fraction of a second appears only
// when it is not zero, with 3, 6 or 9 digits (the fewest that state it exactly).
std::string store_timestamp(std::chrono::system_clock::time_point when);

// Seconds since the epoch as "YYYY-MM-DDTHH:MM:SSZ" (UTC, no fraction).
std::string import_time_text(int64_t unix_seconds);

}  // namespace tavrel::base
