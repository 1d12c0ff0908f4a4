// The command catalogue: the typed description of every registered command, and the front end's
// TypeScript bindings generated from it together with the event registry.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/bindings.hpp"
#include "desktop/ipc/command_table.hpp"
#include "desktop/ipc/events.hpp"

namespace vesk::desktop::ipc {

struct FunctionRecord {
  std::string name;
  bool asynchronous = true;
  // (declared snake_case name, TypeScript type) of each front-end argument, in order.
  std::vector<std::pair<std::string, std::string>> arguments;
  std::optional<std::string> result;  // absent: declared without a result
  std::optional<std::string> error;   // absent: the body cannot fail
  std::string doc;
};

// One record per registered command, in catalogue order, registering every named type it meets.
std::vector<FunctionRecord> command_catalogue(const CommandTable& table,
                                              core::json::TypeCollection& types);

// The TypeScript module of the front end: the named types, one typed function per command in
// `commands`, and the event names with their payload types.
std::string render_bindings(const CommandTable& table, const EventRegistry& events);

}  // namespace vesk::desktop::ipc
