// Brings an app database to the current schema. user_version holds the number of the last step
// applied; each step runs in its own write transaction together with the new user_version, so an
// interrupted run leaves a valid earlier version that the next open continues from.
#pragma once

#include <cstdint>

#include "core/sqlite/connection.hpp"
#include "desktop/persistence/schema_steps.hpp"

namespace vesk::desktop::persistence {

// Applies every step after the stored version, up to kSchemaVersion. Throws
// SchemaMigrationError: NewerSchema for a file past kSchemaVersion (left unchanged), ReadVersion
// when user_version is not a version (negative), StepFailed for the first step that fails (that
// step rolled back, the ones before it kept).
void run_schema_migrations(core::sqlite::Connection& connection);

// The same, stopping at `target` (at most kSchemaVersion): builds files of earlier versions.
void run_schema_migrations_to(core::sqlite::Connection& connection, uint32_t target);

// user_version as a schema version; throws SchemaMigrationError (ReadVersion).
uint32_t read_schema_version(core::sqlite::Connection& connection);

}  // namespace vesk::desktop::persistence
