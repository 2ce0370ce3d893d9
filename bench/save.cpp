// The full guarded save of a 10 MiB INI file with each backend: parse, lock,
// disk checks, pre-save backup (reused from the previous save), journal,
// temporary file with fsync, rename, directory fsync, read-back, commit and a
// new after-save backup. Every iteration saves different bytes, so each one
// really writes the file and one new backup of 10 MiB.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "document/document.h"
#include "storage/store.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrel;

// Just under 10 MiB of INI: sections of ten keys each.
std::string big_ini() {
  std::string text = "; revision 000000\n";
  for (int section = 0; text.size() < 10 * 1024 * 1024 - 4096; ++section) {
    text += "[section" + std::to_string(section) + "]\n";
    for (int key = 0; key < 10; ++key) {
      text += "key" + std::to_string(key) + " = value number " + std::to_string(section * 10 + key) + "\n";
    }
  }
  return text;
}

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "tavrel-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void BM_Save10MiB(benchmark::State& state, storage::Backend backend) {
  const fs::path root = make_temp_dir();
  const fs::path file = root / "big.ini";
  std::string text = big_ini();
  std::ofstream(file, std::ios::binary) << text;

  base::Result<storage::Store> store = storage::Store::open(root / "state");
  base::Result<document::Document> doc = document::Document::open_as(file, std::nullopt);
  if (!store || !doc || !store->configure(backend, root / "backups") || !store->remember(*doc)) {
    state.SkipWithError("setup failed");
    return;
  }
  int revision = 0;
  for (auto _ : state) {
    state.PauseTiming();
    char mark[7];
    std::snprintf(mark, sizeof mark, "%06d", ++revision % 1000000);
    text.replace(11, 6, mark);  // "; revision NNNNNN"
    doc->set_work(text);
    state.ResumeTiming();
    base::Result<std::optional<storage::SaveReport>> saved = store->save(*doc);
    if (!saved || !*saved || (*saved)->warning) {
      state.SkipWithError(saved ? "no report or a warning" : saved.error().text().c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  std::error_code ec;
  fs::remove_all(root, ec);
}

BENCHMARK_CAPTURE(BM_Save10MiB, directory, storage::Backend::Directory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_Save10MiB, sqlite, storage::Backend::Sqlite)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
