// What a webhook rule looks at in a delivered JSON payload: filters the payload must pass and the
// field paths (JSON Pointers) whose values the triggered turn gets as its webhook context. Paths,
// filter values and context values are bounded, so that the work per delivery and what the bot
// sees stay small.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/codec_extern.hpp"
#include "core/json/json.hpp"

namespace vesk::desktop::bots {

namespace webhook_scalar {
struct Null {
  bool operator==(const Null&) const = default;
};
}  // namespace webhook_scalar

// A scalar a filter compares with, written {"kind": "...", "value": ...}; {"kind":"null"} has no
// value.
struct WebhookScalar : std::variant<std::string, double, bool, webhook_scalar::Null> {
  using variant::variant;
};
// clang-format off
VESK_JSON_ENUM(WebhookScalar, .module("vesk_ide_lib::bots::trigger_webhook_payload")
    .tag("kind").content("value").closed()
    .variants(::vesk::core::json::newtype<std::string>("String"),
              ::vesk::core::json::newtype<double>("Number"),
              ::vesk::core::json::newtype<bool>("Boolean"),
              VESK_UNIT_ALT(webhook_scalar::Null)))
// clang-format on

enum class WebhookFilterOp { Equals, NotEquals, Exists };
// clang-format off
VESK_JSON_UNIT_ENUM(WebhookFilterOp, .module("vesk_ide_lib::bots::trigger_webhook_payload")
    .variants(VESK_UNIT(Equals), VESK_UNIT(NotEquals), VESK_UNIT(Exists)))
// clang-format on

struct WebhookFilter {
  std::string path;
  WebhookFilterOp op = WebhookFilterOp::Exists;
  std::optional<WebhookScalar> value;
  bool operator==(const WebhookFilter&) const = default;
};
// clang-format off
VESK_JSON_RECORD(WebhookFilter, .module("vesk_ide_lib::bots::trigger_webhook_payload").closed()
    .fields(VESK_FIELD(path), VESK_FIELD(op), VESK_FIELD(value).defaulted()))
// clang-format on

struct WebhookPayloadConfig {
  std::vector<WebhookFilter> filters;
  std::vector<std::string> context_paths;
  bool operator==(const WebhookPayloadConfig&) const = default;
};
// clang-format off
VESK_JSON_RECORD(WebhookPayloadConfig, .module("vesk_ide_lib::bots::trigger_webhook_payload")
    .closed().fields(VESK_FIELD(filters), VESK_FIELD(context_paths)))
// clang-format on
VESK_JSON_EXTERN_CODEC(WebhookPayloadConfig);

// The values a rule's context paths selected from a payload, by path, in byte order of the paths.
using WebhookContext = std::map<std::string, core::json::Value>;

inline constexpr size_t kMaxWebhookFilters = 8;
inline constexpr size_t kMaxWebhookContextPaths = 12;
inline constexpr size_t kMaxFieldPathBytes = 160;
inline constexpr size_t kMaxFieldPathTokens = 10;
inline constexpr size_t kMaxWebhookTextBytes = 512;
inline constexpr double kMaxWebhookNumber = 9007199254740991.0;  // 2^53 - 1
// The field paths kept of a connection's last delivery.
inline constexpr size_t kMaxDeliveryFieldPaths = 200;

inline constexpr const char* kInvalidWebhookPayload =
    "Check the webhook field paths, filter values and field limits.";

// A JSON Pointer of 1 to 160 bytes, starting with "/", at most 10 tokens, no control character,
// "~" only as "~0" or "~1".
bool is_valid_field_path(std::string_view path);

// The field paths of `payload`, names only: depth first, array elements by index, to a depth of
// 10, at most 200, each a valid field path (a member whose path is not valid is left out with
// everything under it), each once.
std::vector<std::string> payload_field_paths(const core::json::Value& payload);

// The value `path` (a valid field path) names in `document`, or null when it names none.
const core::json::Value* resolve_field_path(const core::json::Value& document,
                                            std::string_view path);

// Refuses a configuration that breaks a limit or a rule, with `kInvalidWebhookPayload`
// (an ipc::AppError of kind changeRefused).
void check_payload_config(const WebhookPayloadConfig& config);

// Whether `payload` passes every filter; when it does, the context its paths select (values that
// are arrays, objects or outside the scalar limits are left out).
std::optional<WebhookContext> evaluate_payload_config(const WebhookPayloadConfig& config,
                                                      const core::json::Value& payload);

// Whether an event's context could have come from `config`: at most 12 entries, each under one
// of its context paths, each value a scalar within the limits.
bool check_webhook_context(const WebhookPayloadConfig& config, const WebhookContext& context);

}  // namespace vesk::desktop::bots
