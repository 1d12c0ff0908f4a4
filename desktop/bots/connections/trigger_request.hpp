// The request of `bots_triggers`: list, save, enable or remove a bot's rules, tagged by "action".
// The request object skips keys its variant does not name (only the configuration inside a save
// is closed).
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/json/codec_extern.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/connections/trigger_records.hpp"

namespace vesk::desktop::bots {

namespace trigger_request {
struct List {
  bool operator==(const List&) const = default;
};
// Without `id`, a new rule; with it, a new configuration for that rule.
struct Save {
  std::optional<std::string> id;
  TriggerConfig config;
  bool operator==(const Save&) const = default;
};
struct Enable {
  std::string id;
  bool enabled = false;
  bool operator==(const Enable&) const = default;
};
struct Remove {
  std::string id;
  bool operator==(const Remove&) const = default;
};
}  // namespace trigger_request

struct TriggerRequest : std::variant<trigger_request::List, trigger_request::Save,
                                     trigger_request::Enable, trigger_request::Remove> {
  using variant::variant;
};
// clang-format off
VESK_JSON_ENUM(TriggerRequest, .module("vesk_ide_lib::bots::bot_triggers")
    .field_rename(::vesk::core::json::Rename::Camel).tag("action")
    .variants(VESK_UNIT_ALT(trigger_request::List),
              VESK_STRUCT_ALT(trigger_request::Save, VESK_FIELD(id), VESK_FIELD(config)),
              VESK_STRUCT_ALT(trigger_request::Enable, VESK_FIELD(id), VESK_FIELD(enabled)),
              VESK_STRUCT_ALT(trigger_request::Remove, VESK_FIELD(id))))
// clang-format on
VESK_JSON_EXTERN_CODEC(TriggerRequest);

}  // namespace vesk::desktop::bots
