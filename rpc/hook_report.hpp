// One agent hook event that arose on the remote host: which agent tool sent it and the hook's own
// JSON, carried unchanged (objects keep their key order).
#pragma once

#include "core/agents/harness.hpp"
#include "core/json/json.hpp"

namespace vesk::rpc {

struct HookReport {
  core::agents::HarnessId harness = core::agents::HarnessId::Claude;
  core::json::Value payload;  // required: null is a value
  bool operator==(const HookReport&) const = default;
};
VESK_JSON_RECORD(HookReport,
    .module("vesk_server::rpc").fields(VESK_FIELD(harness), VESK_FIELD(payload)))

}  // namespace vesk::rpc
