// A command table served the way the program serves it (blocking pool, application handle with
// its state objects, dispatcher), for tests that call commands by name and check the answers as a
// table:
//
//   CommandHarness harness(build_command_table());
//   harness.manage(std::make_shared<Store>(...));
//   expect_command_cases(harness, {
//       {"saved", "update_config", R"({"config":{}})", true, "", ""},
//       {"missing key", "update_config", "{}", false, "\"invalid args `config` ...\"", ""},
//   });
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/tasks/blocking_pool.hpp"
#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/command_table.hpp"
#include "desktop/ipc/dispatcher.hpp"

namespace vesk::desktop::ipc::testing {

class CommandHarness {
 public:
  explicit CommandHarness(CommandTable table) : table_(std::move(table)) {}
  CommandHarness(const CommandHarness&) = delete;
  CommandHarness& operator=(const CommandHarness&) = delete;

  AppHandle& app() { return app_; }

  // Registers an app-wide state object, as start-up does.
  template <class T>
  std::shared_ptr<T> manage(std::shared_ptr<T> state) {
    app_.states().manage(state);
    return state;
  }

  // Calls the command with the arguments' JSON text and waits for its answer.
  Reply call(std::string_view name, std::string_view args = "{}", CallContext context = {});

 private:
  core::tasks::BlockingPool pool_;  // outlives the handle, which shuts it down
  AppHandle app_{pool_};
  CommandTable table_;
  Dispatcher dispatcher_{app_, table_};
};

// One call and what its answer must be.
struct CommandCase {
  std::string name;     // shown when the case fails
  std::string command;
  std::string args;     // JSON text
  bool ok;              // resolved (true) or rejected
  std::string answer;   // the whole answer as compact JSON text; empty: not compared
  std::string kind;     // the kind of an IpcError rejection; empty: not compared
};

void expect_command_cases(CommandHarness& harness, const std::vector<CommandCase>& cases);

}  // namespace vesk::desktop::ipc::testing
