// Small records that the agent hooks and the hook hub hand to the front end.
#pragma once

#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "core/pull_request/check_log.hpp"
#include "core/pull_request/pull_request_records.hpp"

namespace vesk::core::agents {

namespace json = vesk::core::json;

enum class HookInstallState { NotInstalled, Partial, Installed, Error };
VESK_JSON_UNIT_ENUM(HookInstallState,
    .module("vesk_core::agents::hook_install")
    .variants(VESK_UNIT(NotInstalled), VESK_UNIT(Partial), VESK_UNIT(Installed), VESK_UNIT(Error)))

struct HubStatus {
  bool listening = false;
  std::optional<std::string> reason;
  bool operator==(const HubStatus&) const = default;
};
VESK_JSON_RECORD(HubStatus,
    .module("vesk_core::agents::hook_hub")
    .doc(" Whether the hub listens, and the reason when it does not.")
    .fields(VESK_FIELD(listening), VESK_FIELD(reason)))

// Declared with the other pull-request records; named here for the users of this header.
using pull_request::CheckLog;
using pull_request::MergeMethod;

}  // namespace vesk::core::agents
