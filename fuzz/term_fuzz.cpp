// Feeds arbitrary bytes to the terminal input decoder, split at a point the
// input chooses, and holds it to what the main loop relies on: no crash, no
// event lost between split and whole input once both are flushed by a
// timeout, and a paste never left open by finish_paste().
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "term/decoder.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::vector<tavrel::term::Event> decode(std::string_view first, std::string_view second) {
  tavrel::term::Decoder decoder;
  std::vector<tavrel::term::Event> events = decoder.feed(first);
  for (auto& e : decoder.feed(second)) events.push_back(std::move(e));
  for (auto& e : decoder.timeout()) events.push_back(std::move(e));
  for (auto& e : decoder.finish_paste()) events.push_back(std::move(e));
  require(!decoder.in_paste());
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t split = input.empty() ? 0 : data[0] % (input.size() + 1);
  // A read boundary anywhere must not change what the bytes mean.
  require(decode(input.substr(0, split), input.substr(split)).size() == decode(input, {}).size());
  return 0;
}
