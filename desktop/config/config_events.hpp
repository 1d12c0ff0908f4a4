// The front-end event `config-changed`: the settings file changed outside the program.
#pragma once

#include <string_view>

#include "core/json/json.hpp"
#include "desktop/config/config_store.hpp"

namespace vesk::desktop::config {
namespace json = vesk::core::json;

struct ConfigChanged {
  ConfigSnapshot snapshot;
  bool operator==(const ConfigChanged&) const = default;
};
VESK_JSON_RECORD(
    ConfigChanged,
    .module("vesk_ide_lib::config::config_events")
        .doc(" The config file changed outside the app (an editor, a dotfiles sync, a script).")
        .fields(VESK_FIELD(snapshot)))

inline constexpr std::string_view kConfigChangedEvent = "config-changed";

}  // namespace vesk::desktop::config
