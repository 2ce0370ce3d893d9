// A state directory and one INI file in a temporary directory, a store opened
// on them with the file remembered, English messages, and small helpers that
// look into the database the way a user with the sqlite3 shell would.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "document/document.h"
#include "i18n/lang.h"
#include "storage/sqlite.h"
#include "storage/store.h"
#include "support/temp_dir.h"

namespace tavrel::storage::testing {

namespace fs = std::filesystem;
using tavrel::testing::read_file;
using tavrel::testing::TempDir;
using tavrel::testing::write_file;

inline constexpr const char* kOld = "[server]\nport = 1\n";
inline constexpr const char* kNew = "[server]\nport = 2\n";

inline mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Every value of one column of a query, as text.
inline std::vector<std::string> column(const fs::path& state, const std::string& query) {
  std::vector<std::string> out;
  base::Result<sql::Database> db = sql::Database::open(state / "tavrel.sqlite3");
  EXPECT_TRUE(db.has_value());
  if (!db) return out;
  base::Result<sql::Statement> stmt = db->prepare(query);
  EXPECT_TRUE(stmt.has_value()) << query;
  if (!stmt) return out;
  while (true) {
    base::Result<bool> row = stmt->step();
    if (!row || !*row) break;
    out.push_back(stmt->bytes(0));
  }
  return out;
}

class StoreTest : public ::testing::Test {
 public:
  void SetUp() override {
    i18n::set_current_lang(i18n::Lang::English);
    fs::create_directory(dir());
    write_file(file(), kOld);
    reopen();
    base::Result<document::Document> doc = open_doc();
    ASSERT_TRUE(doc.has_value()) << doc.error().text();
    ASSERT_TRUE(store->remember(*doc).has_value());
  }

  fs::path state() const { return tmp / "state"; }
  fs::path dir() const { return tmp / "work"; }
  fs::path file() const { return tmp / "work" / "app.ini"; }

  void reopen() {
    store.reset();
    base::Result<Store> opened = Store::open(state());
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    store.emplace(std::move(*opened));
  }

  base::Result<document::Document> open_doc(const fs::path& path) const {
    return document::Document::open_as(path, std::nullopt);
  }
  base::Result<document::Document> open_doc() const { return open_doc(file()); }

  // The document opened fresh with `work` as its working copy.
  document::Document edited(const std::string& work) const {
    base::Result<document::Document> doc = open_doc();
    EXPECT_TRUE(doc.has_value()) << doc.error().text();
    doc->set_work(work);
    return std::move(*doc);
  }

  std::vector<std::string> statuses() const { return column(state(), "SELECT status FROM operations ORDER BY rowid"); }

  TempDir tmp;
  std::optional<Store> store;
};

}  // namespace tavrel::storage::testing
