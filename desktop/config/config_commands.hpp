// The settings commands, as plain functions over the state they need, and the description of
// each for the command table: name, front-end arguments, state objects, result and error form.
//
//   get_config        ()                  -> ConfigSnapshot   state: store           own task
//   update_config     (config: AppConfig) -> ConfigSnapshot   state: store, capture  blocking pool
//   open_config_file  ()                  -> null             state: store           blocking pool
//                     (the caller also hands it the desktop's file opener)
//   list_shells       ()                  -> string[]         state: none            blocking pool
//
// Failures are ConfigStoreError: Access -> `storage`, BrokenFile -> `brokenConfigFile`,
// Invalid -> `invalidConfig`, each with the error's text as the message. None of the commands
// sends `config-changed`; only outside edits do, through the watcher of `start_config_watcher`.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/config/app_config.hpp"
#include "desktop/config/config_events.hpp"
#include "desktop/config/config_store.hpp"
#include "desktop/config/config_watcher.hpp"
#include "desktop/performance/performance_capture.hpp"

namespace vesk::desktop::config {

// The effective settings with their defaults and problems; never reads the file, never fails.
ConfigSnapshot get_config(const ConfigStore& store);

// Saves a whole settings value and answers what the file now says. A recording is ended when
// the saved settings turn performance capture off. Throws ConfigStoreError.
ConfigSnapshot update_config(ConfigStore& store, performance::PerformanceCapture& capture,
                             const AppConfig& config);

// Hands a file to the user's editor (the desktop's opener for its type) without waiting for it;
// throws std::system_error when that cannot be started.
using FileOpener = std::function<void(const std::filesystem::path&)>;

// Creates `config.json` when missing and hands it to `open`. Throws ConfigStoreError (Access),
// also when the opener fails.
void open_config_file(ConfigStore& store, const FileOpener& open);

// Shells the settings can offer for new terminals.
std::vector<std::string> list_shells();

using EmitConfigChanged = std::function<void(const ConfigChanged&)>;

// What the config watcher does with an outside change: ends a recording that the new settings
// no longer allow, then sends `config-changed` through `emit`.
void announce_outside_change(performance::PerformanceCapture& capture, ConfigStore& store,
                             const ConfigSnapshot& snapshot, const EmitConfigChanged& emit);

// Starts the `config-watcher` thread with `announce_outside_change` as its handler; nothing when
// the thread cannot be started. `emit` sends the event to every window; its failures are dropped.
std::unique_ptr<ConfigWatcher> start_config_watcher(ConfigStore& store,
                                                    performance::PerformanceCapture& capture,
                                                    EmitConfigChanged emit);

enum class RunsOn { OwnTask, BlockingPool };

struct CommandArgument {
  std::string_view name;  // camelCase, as the front end sends it
  std::string_view type;
};

struct CommandDescription {
  std::string_view name;
  std::span<const CommandArgument> arguments;
  std::span<const std::string_view> states;  // parameter names of the app-wide state objects
  std::string_view result;                   // "null" when the command answers nothing
  std::string_view error;                    // the rejection form
  RunsOn runs_on;
  std::string_view doc;  // documentation for the bindings, with its leading space; may be empty
};

// The four settings commands, in the order above.
std::span<const CommandDescription> settings_commands();

}  // namespace vesk::desktop::config
