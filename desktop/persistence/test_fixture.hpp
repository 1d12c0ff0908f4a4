// Test helpers: the shared temporary folder and file helpers, and database files built at a
// chosen schema version by the real migration steps.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/sqlite/connection.hpp"
#include "desktop/persistence/schema_migrations.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::persistence::testing {

namespace fs = std::filesystem;

using vesk::testing::read_file;
using vesk::testing::TempDir;
using vesk::testing::write_file;

// A connection configured like the app's (foreign keys on), at schema version `version`.
inline core::sqlite::Connection database_at_version(const fs::path& path, uint32_t version) {
  core::sqlite::Connection connection = core::sqlite::Connection::open(path);
  connection.exec("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = 1");
  run_schema_migrations_to(connection, version);
  return connection;
}

// Every table with its columns and every index, as "table(col,col,...)" and "index name on
// table": the shape of a schema, independent of the order objects were made in.
inline std::set<std::string> schema_shape(core::sqlite::Connection& connection) {
  std::set<std::string> shape;
  core::sqlite::Statement objects = connection.prepare(
      "SELECT type, name, tbl_name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%'");
  while (objects.step()) {
    std::string type = objects.text(0);
    std::string name = objects.text(1);
    if (type == "index") {
      shape.insert("index " + name + " on " + objects.text(2));
      continue;
    }
    std::set<std::string> columns;
    core::sqlite::Statement info = connection.prepare(
        "SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || ifnull(dflt_value, '-') || "
        "' ' || pk FROM pragma_table_info(?1)");
    info.bind(1, name);
    std::string text = type + " " + name + "(";
    while (info.step()) columns.insert(info.text(0));
    for (const std::string& column : columns) text += column + ",";
    shape.insert(text + ")");
  }
  return shape;
}

}  // namespace vesk::desktop::persistence::testing
