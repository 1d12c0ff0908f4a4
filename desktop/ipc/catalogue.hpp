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

// One generated module of the front end's bindings.
struct BindingFile {
  std::string name;  // file name, e.g. "commands.ts"
  std::string text;
};

// The front end's bindings, generated from the command table and the event registry:
//   runtime.ts   the transport, the result of a wrapped call, IpcRequestError, Channel;
//   commands.ts  every named type the commands and events use (IpcError always), and `commands`
//                with one typed function per registered command;
//   events.ts    every declared event by the lower camelCase form of its name, with its payload
//                type (`unknown` until its payload type is recorded).
std::vector<BindingFile> render_bindings(const CommandTable& table, const EventRegistry& events);

}  // namespace vesk::desktop::ipc
