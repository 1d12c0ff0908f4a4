// The settings commands, as plain functions over the state they need. Their registration, with
// the documentation the front end's bindings carry, is in desktop/app/settings_commands.cpp.
//
// Failures are ConfigStoreError: Access -> `storage`, BrokenFile -> `brokenConfigFile`,
// Invalid -> `invalidConfig`, each with the error's text as the message. None of the commands
// sends `config-changed`; only outside edits do, through the watcher of `start_config_watcher`.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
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

}  // namespace vesk::desktop::config
