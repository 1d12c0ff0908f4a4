#include "desktop/app/settings_commands.hpp"

#include "desktop/config/config_commands.hpp"
#include "desktop/links/system_opener.hpp"

namespace vesk::desktop::app {
namespace {

using config::ConfigStore;
using ipc::State;
using performance::PerformanceCapture;

// Runs a settings body with the store's errors turned into command errors.
template <class Body>
auto settings_body(Body body) {
  try {
    return body();
  } catch (const config::ConfigStoreError& e) {
    throw to_app_error(e);
  }
}

}  // namespace

ipc::AppError to_app_error(const config::ConfigStoreError& error) {
  using Kind = config::ConfigStoreError::Kind;
  switch (error.kind()) {
    case Kind::Access:
      return {ipc::IpcErrorKind::Storage, error.message()};
    case Kind::BrokenFile:
      return {ipc::IpcErrorKind::BrokenConfigFile, error.message()};
    case Kind::Invalid:
      return {ipc::IpcErrorKind::InvalidConfig, error.message()};
  }
  return {ipc::IpcErrorKind::Storage, error.message()};
}

void register_settings_commands(ipc::CommandTable& table) {
  table.add("get_config", {"store"}, "",
            [](State<ConfigStore> store) { return config::get_config(*store); });
  table.add(
      "update_config", {"store", "capture", "config"}, "",
      [](State<ConfigStore> store, State<PerformanceCapture> capture,
         const config::AppConfig& settings) {
        return settings_body([&] { return config::update_config(*store, *capture, settings); });
      });
  table.add("list_shells", {}, " Shells the settings can offer for new terminals.",
            [] { return config::list_shells(); });
  table.add("open_config_file", {"store"},
            " Opens the config file in the user's default editor, creating it first if needed.",
            [](State<ConfigStore> store) {
              settings_body([&] {
                config::open_config_file(*store, [](const std::filesystem::path& file) {
                  links::open_with_system(file.native());
                });
              });
            });
}

}  // namespace vesk::desktop::app
