#include "desktop/config/config_commands.hpp"

#include <system_error>

namespace vesk::desktop::config {

ConfigSnapshot get_config(const ConfigStore& store) {
  return store.config_snapshot();
}

ConfigSnapshot update_config(ConfigStore& store, performance::PerformanceCapture& capture,
                             const AppConfig& config) {
  ConfigSnapshot saved = store.save_config(config);
  if (!saved.config.performance.enabled) performance::stop_capture_if_disabled(capture, store);
  return saved;
}

void open_config_file(ConfigStore& store, const FileOpener& open) {
  store.ensure_config_file();
  try {
    open(store.path());
  } catch (const std::system_error& e) {
    throw ConfigStoreError::access(store.path(), e.code().message());
  }
}

std::vector<std::string> list_shells() {
  return {};
}

void announce_outside_change(performance::PerformanceCapture& capture, ConfigStore& store,
                             const ConfigSnapshot& snapshot, const EmitConfigChanged& emit) {
  if (!snapshot.config.performance.enabled) performance::stop_capture_if_disabled(capture, store);
  emit(ConfigChanged{snapshot});
}

std::unique_ptr<ConfigWatcher> start_config_watcher(ConfigStore& store,
                                                    performance::PerformanceCapture& capture,
                                                    EmitConfigChanged emit) {
  return ConfigWatcher::start(
      store, [&store, &capture, emit = std::move(emit)](const ConfigSnapshot& snapshot) {
        announce_outside_change(capture, store, snapshot, emit);
      });
}

}  // namespace vesk::desktop::config
