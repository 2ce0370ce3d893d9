// Importing 1,000 small dated backup files as history: the command-line
// import into a fresh store (each file a new snapshot), the same import again
// (every file reused), a dry run, and the interactive scan with its apply.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/clock.h"
#include "document/document.h"
#include "import/backups.h"
#include "import/plan.h"
#include "storage/store.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrel;

// Times importing a thousand dated copies of one INI file into the history store, both through the
// command-line backups import and through a scanned plan's apply. A single temporary History tree,
// built on first use and removed at exit, feeds every benchmark, and each benchmark keeps its
// store in a subdirectory of that tree. The runs that add files open a fresh store per iteration
// outside the timed part and delete it afterwards, so every timed import starts from an empty
// store.
constexpr int kFiles = 1000;

// A directory with app.ini and kFiles older copies named app.ini.YYYYMMDD.
struct History {
  // mkdtemp replaces the X's with a unique name and creates the directory, and a failure aborts.
  // Copy i is dated i days after the start, so all names differ, and its version and port are
  // unique, so no two copies share contents. The name keeps the date text's first ten characters
  // minus positions 4 and 7.
  History() {
    std::string pattern = (fs::temp_directory_path() / "tavrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    fs::create_directory(root / "etc");
    std::ofstream(root / "etc" / "app.ini") << "[app]\nversion = current\n";
    const int64_t start = 1577836800;  // 2020-01-01
    for (int i = 0; i < kFiles; ++i) {
      const std::string day = base::import_time_text(start + int64_t{i} * 86400).substr(0, 10);
      const std::string name = "app.ini." + day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2);
      std::ofstream(root / "etc" / name) << "[app]\nversion = " << i << "\nport = " << 8000 + i << "\n";
    }
  }
  // The error_code overload keeps removal from throwing during static destruction at exit.
  ~History() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path file() const { return root / "etc" / "app.ini"; }

  fs::path root;
};

// Built once on first use and shared by all four benchmarks.
const History& history() {
  static const History h;
  return h;
}

// Discards every line that backups reports.
void ignore_line(std::string_view) {}

void BM_CommandLineImport(benchmark::State& state) {
  const History& h = history();
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The run counter gives each iteration a new store directory, and opening it is paused out of
    // the timing.
    const fs::path state_dir = h.root / ("state" + std::to_string(run++));
    base::Result<storage::Store> store = storage::Store::open(state_dir);
    state.ResumeTiming();
    // The regex keeps names ending in a dot and eight digits, which matches every dated copy but
    // not app.ini itself. Anything short of all 1000 added ends the benchmark with an error.
    base::Result<import::ImportCounts> counts =
        import::backups(*store, h.file(), R"(\.\d{8}$)", std::nullopt, false, ignore_line);
    if (!counts || counts->added != kFiles) {
      state.SkipWithError("import failed");
      break;
    }
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(state_dir, ec);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_CommandLineImportAgain(benchmark::State& state) {
  const History& h = history();
  // An untimed first import fills this store, so each timed import finds every file already
  // present and must count all of them as reused.
  base::Result<storage::Store> store = storage::Store::open(h.root / "state-again");
  if (!store || !import::backups(*store, h.file(), R"(\.\d{8}$)", std::nullopt, false, ignore_line)) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    base::Result<import::ImportCounts> counts =
        import::backups(*store, h.file(), R"(\.\d{8}$)", std::nullopt, false, ignore_line);
    if (!counts || counts->reused != kFiles) {
      state.SkipWithError("second import failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_CommandLineDryRun(benchmark::State& state) {
  const History& h = history();
  base::Result<storage::Store> store = storage::Store::open(h.root / "state-dry");
  for (auto _ : state) {
    // Same call as the others but with the dry-run flag true, against a store never imported into,
    // and its result is not checked.
    benchmark::DoNotOptimize(import::backups(*store, h.file(), R"(\.\d{8}$)", std::nullopt, true, ignore_line));
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_ScanAndApply(benchmark::State& state) {
  const History& h = history();
  // The current file is opened once. Each iteration then gets a fresh store configured with the
  // SQLite backend and remembering that document, all untimed.
  base::Result<document::Document> doc = document::Document::open_as(h.file(), std::nullopt);
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path state_dir = h.root / ("plan" + std::to_string(run++));
    base::Result<storage::Store> store = storage::Store::open(state_dir);
    if (!store || !store->configure(storage::Backend::Sqlite, state_dir / "b") || !store->remember(*doc)) {
      state.SkipWithError("setup failed");
      break;
    }
    state.ResumeTiming();
    // Only the glob scan of etc and the apply are timed. A failed scan's error is carried into
    // counts, so one check covers both steps.
    base::Result<import::Plan> plan = import::Plan::scan(*doc, h.root / "etc", "app.ini.*", import::PatternMode::Glob);
    base::Result<import::ImportCounts> counts = plan ? plan->apply(*store) : base::Result<import::ImportCounts>(plan.error());
    if (!counts || counts->added != kFiles) {
      state.SkipWithError("scan or apply failed");
      break;
    }
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(state_dir, ec);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// Benchmarks that create and delete a whole store per iteration are fixed at one iteration, while
// the others let the library choose.
BENCHMARK(BM_CommandLineImport)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CommandLineImportAgain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandLineDryRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAndApply)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
