#include "desktop/persistence/app_database_error.hpp"

namespace vesk::desktop::persistence {

SchemaMigrationError SchemaMigrationError::newer_schema(uint32_t found, uint32_t supported) {
  return SchemaMigrationError(Kind::NewerSchema, found,
                              "the app database was created by a newer version (schema " +
                                  std::to_string(found) + ", this build supports " +
                                  std::to_string(supported) + ")");
}

SchemaMigrationError SchemaMigrationError::step_failed(uint32_t step,
                                                       const core::sqlite::Error& cause) {
  return SchemaMigrationError(
      Kind::StepFailed, step,
      "migration to schema " + std::to_string(step) + " failed: " + cause.what());
}

SchemaMigrationError SchemaMigrationError::read_version(const std::string& cause) {
  return SchemaMigrationError(Kind::ReadVersion, 0, "could not read the schema version: " + cause);
}

AppDatabaseError AppDatabaseError::prepare_directory(const std::filesystem::path& path,
                                                     std::error_code ec) {
  return AppDatabaseError(Kind::PrepareDirectory, "could not prepare the app data directory " +
                                                      path.string() + ": " + ec.message());
}

AppDatabaseError AppDatabaseError::sqlite(const core::sqlite::Error& cause) {
  AppDatabaseError error(Kind::Sqlite, std::string("app database error: ") + cause.what());
  error.sqlite_code_ = cause.code();
  return error;
}

AppDatabaseError AppDatabaseError::migration(const SchemaMigrationError& cause) {
  AppDatabaseError error(Kind::Migration, cause.what());
  error.migration_ = cause;
  return error;
}

}  // namespace vesk::desktop::persistence
