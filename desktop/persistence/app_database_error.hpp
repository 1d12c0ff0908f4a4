// The errors of the app database: the migration runner's, and the one of opening the file and
// of every table operation. Texts are short lower-case phrases; the front end shows them under
// the kind `storage`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/sqlite/error.hpp"

namespace vesk::desktop::persistence {

class SchemaMigrationError : public std::runtime_error {
 public:
  enum class Kind { NewerSchema, StepFailed, ReadVersion };

  // "the app database was created by a newer version (schema F, this build supports S)"
  static SchemaMigrationError newer_schema(uint32_t found, uint32_t supported);
  // "migration to schema N failed: " and SQLite's text
  static SchemaMigrationError step_failed(uint32_t step, const core::sqlite::Error& cause);
  // "could not read the schema version: " and the cause
  static SchemaMigrationError read_version(const std::string& cause);

  Kind kind() const { return kind_; }
  // NewerSchema: the version found; StepFailed: the step; ReadVersion: 0.
  uint32_t version() const { return version_; }

 private:
  SchemaMigrationError(Kind kind, uint32_t version, const std::string& message)
      : std::runtime_error(message), kind_(kind), version_(version) {}

  Kind kind_;
  uint32_t version_;
};

class AppDatabaseError : public std::runtime_error {
 public:
  enum class Kind { PrepareDirectory, Sqlite, Migration };

  // "could not prepare the app data directory P: " and the system error's text. P is the
  // directory that could not be made, or the file that could not be moved aside.
  static AppDatabaseError prepare_directory(const std::filesystem::path& path, std::error_code ec);
  // "app database error: " and SQLite's text
  static AppDatabaseError sqlite(const core::sqlite::Error& cause);
  // the migration error's own text
  static AppDatabaseError migration(const SchemaMigrationError& cause);

  Kind kind() const { return kind_; }
  // Sqlite: SQLite's extended result code; 0 for the other kinds.
  int sqlite_code() const { return sqlite_code_; }
  // Migration: the migration error.
  const std::optional<SchemaMigrationError>& migration_error() const { return migration_; }

 private:
  AppDatabaseError(Kind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}

  Kind kind_;
  int sqlite_code_ = 0;
  std::optional<SchemaMigrationError> migration_;
};

}  // namespace vesk::desktop::persistence
