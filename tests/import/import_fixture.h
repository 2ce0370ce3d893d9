// A document app.ini in a temporary directory with old copies beside it, a
// store in its own state directory, English messages, and a way to run a
// piece of code as an unprivileged user (so file permissions apply even when
// the tests run as root).
#pragma once

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "document/document.h"
#include "i18n/lang.h"
#include "storage/sqlite.h"
#include "storage/store.h"
#include "support/temp_dir.h"

namespace tavrel::import::testing {

namespace fs = std::filesystem;
using tavrel::testing::read_file;
using tavrel::testing::TempDir;
using tavrel::testing::write_file;

// Runs `body` in a child process as user and group 65534 when we are root
// (otherwise as ourselves) and returns what it wrote to the given descriptor.
inline std::string run_unprivileged(const std::function<std::string()>& body) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(2);
    }
    const std::string text = body();
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

class ImportTest : public ::testing::Test {
 public:
  void SetUp() override {
    i18n::set_current_lang(i18n::Lang::English);
    fs::create_directory(dir());
    write_file(file(), "[app]\nv = 0\n");
    base::Result<storage::Store> opened = storage::Store::open(tmp / "state");
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    store.emplace(std::move(*opened));
    base::Result<document::Document> opened_doc = document::Document::open_as(file(), std::nullopt);
    ASSERT_TRUE(opened_doc.has_value()) << opened_doc.error().text();
    doc.emplace(std::move(*opened_doc));
  }

  fs::path dir() const { return tmp / "work"; }
  fs::path file() const { return tmp / "work" / "app.ini"; }

  // Lets user 65534 walk to and read the work directory.
  void open_up() const {
    ::chmod(tmp.path().c_str(), 0755);
    ::chmod(dir().c_str(), 0755);
  }

  size_t files_rows() const {
    base::Result<storage::sql::Database> db = storage::sql::Database::open(tmp / "state" / "tavrel.sqlite3");
    base::Result<storage::sql::Statement> stmt = db->prepare("SELECT count(*) FROM files");
    EXPECT_TRUE(stmt && stmt->step());
    return static_cast<size_t>(stmt->int64(0));
  }

  TempDir tmp;
  std::optional<storage::Store> store;
  std::optional<document::Document> doc;
};

}  // namespace tavrel::import::testing
