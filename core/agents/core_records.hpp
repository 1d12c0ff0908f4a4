// Small records that the agent hooks, the hook hub and the pull-request area hand to the front
// end.
#pragma once

#include <optional>
#include <string>

#include "core/json/json.hpp"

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

// How a pull request is merged.
enum class MergeMethod { Merge, Squash, Rebase };
VESK_JSON_UNIT_ENUM(MergeMethod,
    .module("vesk_core::pull_request::pull_request_actions")
    .variants(VESK_UNIT(Merge), VESK_UNIT(Squash), VESK_UNIT(Rebase)))

// The log of one check of a pull request.
struct CheckLog {
  std::string text;
  bool truncated = false;
  bool operator==(const CheckLog&) const = default;
};
VESK_JSON_RECORD(CheckLog,
    .module("vesk_core::pull_request::pull_request_logs")
    .fields(VESK_FIELD(text),
            VESK_FIELD(truncated).doc(" The start of the log was cut: only its end is shown.")))

}  // namespace vesk::core::agents
