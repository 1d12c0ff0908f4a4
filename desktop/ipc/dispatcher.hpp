// The command dispatcher: the one entry through which every transport (the window's bridge, tests,
// benchmarks) calls a command by name. Synchronous commands run inside the call, in the order
// calls arrive; the others run on the blocking pool and answer when their body ends.
#pragma once

#include <future>
#include <string_view>

#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/call.hpp"
#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::ipc {

class Dispatcher {
 public:
  // Both must outlive the dispatcher.
  Dispatcher(AppHandle& app, const CommandTable& table) : app_(app), table_(table) {}

  // Runs or starts the command and answers through `respond`, exactly once. Returns false when the
  // name is not a command, after rejecting the call with "Command NAME not found".
  bool invoke(std::string_view name, Payload args, CallContext context, Responder respond) const;

  // invoke, with the answer as a future.
  std::future<Reply> call(std::string_view name, Payload args, CallContext context = {}) const;

 private:
  AppHandle& app_;
  const CommandTable& table_;
};

// The answer of a body of `command` that did not run to its end: the internal IpcError
// "background task failed: <failure>", the bot-home failure "other", or for a command whose error
// form is a text the failure's own text; a remote command answers kRemoteBodyUnfinished instead.
Reply background_failure(std::string_view command, ErrorForm form, const std::string& failure);

}  // namespace vesk::desktop::ipc
