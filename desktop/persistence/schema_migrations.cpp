#include "desktop/persistence/schema_migrations.hpp"

#include "core/sqlite/error.hpp"
#include "core/sqlite/transaction.hpp"
#include "desktop/persistence/app_database_error.hpp"

namespace vesk::desktop::persistence {
namespace {

namespace sqlite = core::sqlite;

bool schema_object_exists(sqlite::Connection& connection, const SchemaObject& object) {
  sqlite::Statement query = [&] {
    switch (object.kind) {
      case SchemaObject::Kind::Table:
        return connection.prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
      case SchemaObject::Kind::Index:
        return connection.prepare("SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = ?1");
      case SchemaObject::Kind::Column:
        break;
    }
    sqlite::Statement columns =
        connection.prepare("SELECT 1 FROM pragma_table_info(?2) WHERE name = ?1");
    columns.bind(2, object.table);
    return columns;
  }();
  query.bind(1, object.name);
  return query.step();
}

// The last step creates what the file lacks of its objects and keeps what is there.
void apply_last_step(sqlite::Connection& connection) {
  for (const SchemaObject& object : last_step_objects()) {
    if (!schema_object_exists(connection, object)) connection.exec(object.create);
  }
}

void apply_step(sqlite::Connection& connection, uint32_t step) {
  if (step == kSchemaVersion) {
    apply_last_step(connection);
    return;
  }
  for (std::string_view statement : migration_step(step)) connection.exec(statement);
}

}  // namespace

uint32_t read_schema_version(sqlite::Connection& connection) {
  int64_t stored = 0;
  try {
    stored = connection.user_version();
  } catch (const sqlite::Error& e) {
    throw SchemaMigrationError::read_version(e.what());
  }
  if (stored < 0 || stored > UINT32_MAX) {
    throw SchemaMigrationError::read_version("the stored value " + std::to_string(stored) +
                                             " is out of range");
  }
  return static_cast<uint32_t>(stored);
}

void run_schema_migrations(sqlite::Connection& connection) {
  run_schema_migrations_to(connection, kSchemaVersion);
}

void run_schema_migrations_to(sqlite::Connection& connection, uint32_t target) {
  uint32_t version = read_schema_version(connection);
  if (version > kSchemaVersion) {
    throw SchemaMigrationError::newer_schema(version, kSchemaVersion);
  }
  while (version < target) {
    uint32_t step = version + 1;
    try {
      sqlite::Transaction transaction(connection);
      // Another connection to the file may have applied steps since the version was read;
      // the write lock now held makes this reading the one the step builds on.
      uint32_t current = read_schema_version(connection);
      if (current > kSchemaVersion) {
        throw SchemaMigrationError::newer_schema(current, kSchemaVersion);
      }
      if (current >= step) {
        transaction.rollback();
        version = current;
        continue;
      }
      apply_step(connection, step);
      connection.set_user_version(step);
      transaction.commit();
    } catch (const sqlite::Error& e) {
      throw SchemaMigrationError::step_failed(step, e);
    }
    version = step;
  }
}

}  // namespace vesk::desktop::persistence
