// The app database's schema as an ordered list of migration steps. Step N brings a file at
// user_version N - 1 to version N; each step assumes the schema the steps before it left.
//
// The last step is applied by what it finds: it creates only those of its objects (and of the
// previous step's) that the file does not hold yet. Files exist at version 23 that already hold
// some of them, written by builds that ordered the two last steps differently.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vesk::desktop::persistence {

inline constexpr uint32_t kSchemaVersion = 24;

// The statements of step `step` (1 to kSchemaVersion - 1), in the order they run.
std::span<const std::string_view> migration_step(uint32_t step);

// One object that the last step makes sure of: a table, an index, or a column of a table.
struct SchemaObject {
  enum class Kind { Table, Index, Column };
  Kind kind;
  std::string_view table;   // the table itself, the index's table, or the column's table
  std::string_view name;    // the table, index or column name
  std::string_view create;  // the statement that creates it
};

// The objects of the last step, in the order they are created when missing.
std::span<const SchemaObject> last_step_objects();

}  // namespace vesk::desktop::persistence
