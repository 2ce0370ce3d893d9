// Parse speed for XML: generated configuration documents of 1 MiB and 10 MiB
// (nested elements, attributes, text with references and non-ASCII letters,
// CDATA, comments, a default namespace), read by the XML reader alone and
// through parse, which also builds the fields. The generator is deterministic,
// so runs compare. Prints bytes per second as MB/s.
//
//   bench_xml_parse [--benchmark_filter=...]
//   bench_xml_parse --write-document=FILE [--size=BYTES]   (writes one generated document)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "formats/format.h"
#include "xml/reader.h"

namespace {

// A small linear congruential generator: the same numbers on every machine.
struct Lcg {
  // The state starts from a fixed seed, and generate makes a fresh Lcg on each call, so the 1 MiB
  // document's services reappear unchanged at the start of the 10 MiB one.
  uint64_t state = 0x2545F4914F6CDD1Dull;
  // Advances the state by a multiply-add that wraps modulo 2^64, then reduces the bits from 33
  // upward into [0, bound). For example, next(2) yields 0 or 1. bound must not be zero.
  uint32_t next(uint32_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((state >> 33) % bound);
  }
};

// Each service is first built in s, so it can be dropped whole when it would push the text past
// target_bytes.
std::string generate(size_t target_bytes) {
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "服務", "größe", "ñandú", "omega"};
  Lcg rng;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated configuration -->\n";
  out += "<config xmlns=\"urn:tavrel:bench\" xmlns:x=\"urn:tavrel:extra\" version=\"3\">\n";
  const std::string closing = "</config>\n";
  // The loop runs only while the closing tag still fits. A target smaller than the header plus the
  // closing tag yields just those two parts.
  for (size_t i = 0; out.size() + closing.size() < target_bytes; ++i) {
    std::string s;
    s += "  <service id=\"svc-" + std::to_string(i) + "\" enabled=\"" + (rng.next(2) ? "true" : "false") +
         "\" weight=\"0." + std::to_string(rng.next(1000)) + "\">\n";
    s += "    <name>" + std::string(kWords[rng.next(8)]) + " &amp; " + kWords[rng.next(8)] + " " +
         std::to_string(i) + "</name>\n";
    s += "    <endpoint host=\"h" + std::to_string(rng.next(100000)) + ".example.com\" port=\"" +
         std::to_string(1024 + rng.next(60000)) + "\" x:tls=\"" + (rng.next(2) ? "yes" : "no") + "\"/>\n";
    s += "    <limits>\n";
    s += "      <limit kind=\"cpu\">" + std::to_string(rng.next(4000)) + "m</limit>\n";
    s += "      <limit kind=\"memory\">" + std::to_string(rng.next(8192)) + "Mi</limit>\n";
    s += "    </limits>\n";
    // These draws happen for every service whatever they decide, so later values stay in step.
    // About one service in four gets CDATA and one in three gets a comment.
    if (rng.next(4) == 0) s += "    <script><![CDATA[if (a < b && c) { run(); }]]></script>\n";
    if (rng.next(3) == 0) s += "    <!-- note " + std::to_string(i) + ": &lt;keep&gt; -->\n";
    s += "    <note>Line one&#10;line &quot;two&quot; " + std::string(kWords[rng.next(8)]) + "</note>\n";
    s += "    <tags><tag>" + std::string(kWords[rng.next(8)]) + "</tag><tag>" + kWords[rng.next(8)] + "</tag></tags>\n";
    s += "  </service>\n";
    // Checked after s is built, so the result never exceeds target_bytes unless the fixed header
    // alone already does.
    if (out.size() + s.size() + closing.size() > target_bytes) break;
    out += s;
  }
  out += closing;
  return out;
}

// Both texts are built once, on the first call. Any size other than exactly 1 MiB selects the 10
// MiB text.
const std::string& document(size_t bytes) {
  static const std::string one = generate(size_t{1} << 20);
  static const std::string ten = generate(size_t{10} << 20);
  return bytes == (size_t{1} << 20) ? one : ten;
}

void BM_XmlReader(benchmark::State& state) {
  const std::string& text = document(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto doc = tavrel::xml::parse(text);
    if (!doc) state.SkipWithError(doc.error().message().c_str());
    benchmark::DoNotOptimize(doc);
  }
  // Counts the generated text's real length, which falls a little short of the requested argument,
  // so MB/s reflects what was actually parsed.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_XmlFields(benchmark::State& state) {
  const std::string& text = document(static_cast<size_t>(state.range(0)));
  size_t fields = 0;
  for (auto _ : state) {
    auto parsed = tavrel::formats::parse(tavrel::formats::Format::Xml, text);
    if (!parsed) state.SkipWithError(parsed.error().text().c_str());
    // Keeps the last iteration's field count, which is reported once as a counter. It is 0 after a
    // failed parse.
    fields = parsed ? parsed->size() : 0;
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["fields"] = static_cast<double>(fields);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_XmlReader)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlFields)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

// A hand-written main replaces BENCHMARK_MAIN so that --write-document is handled before the
// benchmark library sees the arguments.
int main(int argc, char** argv) {
  // --write-document=FILE [--size=BYTES]: write a generated document (for timing other tools on it).
  const char* path = nullptr;
  size_t size = size_t{10} << 20;
  for (int i = 1; i < argc; ++i) {
    // 17 and 7 are the lengths of the two flag prefixes. A repeated flag keeps its last value, and
    // an unparsable size becomes 0.
    if (std::strncmp(argv[i], "--write-document=", 17) == 0) path = argv[i] + 17;
    if (std::strncmp(argv[i], "--size=", 7) == 0) size = std::strtoull(argv[i] + 7, nullptr, 10);
  }
  if (path != nullptr) {
    const std::string text = generate(size);
    std::FILE* f = std::fopen(path, "wb");
    // fclose is checked too, because buffered bytes may fail to reach the file only when it is
    // closed.
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
      std::perror(path);
      return 1;
    }
    return 0;
  }
  // Initialize removes the flags it knows. Anything left over, such as --size without
  // --write-document, makes the program exit with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
