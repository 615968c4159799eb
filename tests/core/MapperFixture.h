// A fresh database per test for the row mappers and the study record's
// decision, with the program folder (where Operations.log and Errors.log are
// written) moved to a temporary folder.
#pragma once
#include <algorithm>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Path.h"
#include "tests/support/DbTestSupport.h"

class MapperTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::setProgramFolder(folder.path().string() + "/");
    // The department, consultant and nurse with key 1 that studies without
    // their own point to (the first row each table gets).
    for (const char* proc : {"GET_OTDEL_ID", "GET_CONSULTANT_ID", "GET_MEDSISTER_ID"})
      ASSERT_EQ(testsupport::intOf(testsupport::scalar(db(), std::string("select out_id from ") + proc + "('')")), 1);
  }
  void TearDown() override { plat::setProgramFolder(""); }

  plat::db::Database& db() { return fresh.db(); }

  // Row `id` of the table as the database holds it.
  plat::db::Row rawRow(const std::string& table, std::int32_t id) {
    auto r = testsupport::rows(db(), "select * from " + table + " where id=:id",
                               {{"id", plat::db::Value(std::int64_t{id})}});
    if (r.size() != 1) throw std::runtime_error("no row " + std::to_string(id) + " in " + table);
    return r[0];
  }
  // Runs a statement whose one parameter :id is `id`.
  void onRow(const std::string& sql, std::int32_t id) {
    testsupport::rows(db(), sql, {{"id", plat::db::Value(std::int64_t{id})}});
  }

  // The lines of Operations.log in the program folder (which appends
  // them), newest first.
  std::vector<std::string> operationLog() const {
    std::vector<std::string> lines;
    const auto file = folder.path() / "Operations.log";
    if (!std::filesystem::exists(file)) return lines;
    const std::string text = testsupport::readFile(file);
    std::size_t from = 0;
    while (from < text.size()) {
      std::size_t end = text.find("\r\n", from);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(from, end - from));
      from = end + 2;
    }
    std::reverse(lines.begin(), lines.end());
    return lines;
  }

  // A second attachment to the same file, already detached: every
  // statement on it fails the way a lost connection does.
  plat::db::Database lostConnection() {
    plat::db::Database other = plat::db::Database::attach(fresh.path());
    other.detach();
    return other;
  }

  testsupport::TempDir folder;
  testsupport::FreshDatabase fresh;
};
