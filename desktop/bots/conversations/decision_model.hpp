// The client of Teb, the outside decision model that picks which member of a channel answers a
// message that names nobody. One POST of the room-routing request to `<base>/v1/systemone` with
// the saved key as bearer token; the answer is checked and turned into a decision. Nothing here
// fails toward its caller: every problem of the service is an Unsure decision (routing) or a
// failed test, with one short reason. The key never reaches a log or a reason.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/http/http_client.hpp"
#include "core/json/json.hpp"
#include "core/secrets/sealer.hpp"
#include "desktop/bots/conversations/decision_request.hpp"

namespace vesk::desktop::bots {

namespace room_decision {
// Teb is switched off, has no key or no address: the channel routes by its own means.
struct Unavailable {
  bool operator==(const Unavailable&) const = default;
};
struct Picked {
  std::string bot;
  double confidence = 0;
  bool operator==(const Picked&) const = default;
};
struct Everyone {
  double confidence = 0;
  bool operator==(const Everyone&) const = default;
};
// The first member answers. `reason` is "not sure", "nothing to choose", "malformed" or a
// failure of the call ("timed out", "unreachable", "key rejected", "too large", "rate limited",
// "overloaded", "http error").
struct Unsure {
  std::string reason;
  bool operator==(const Unsure&) const = default;
};
}  // namespace room_decision

using RoomDecision = std::variant<room_decision::Unavailable, room_decision::Picked,
                                  room_decision::Everyone, room_decision::Unsure>;

// What a channel asks who answers a message; channels hold one and may share it.
class RoomRouter {
 public:
  virtual ~RoomRouter() = default;
  virtual RoomDecision route_channel_message(const RoomRoutingRequest& room) const = 0;
};

// What the settings test reports.
struct TebTest {
  bool ok = false;
  uint32_t latency_ms = 0;
  std::optional<std::string> reason;  // none when ok
  bool operator==(const TebTest&) const = default;
};
// clang-format off
VESK_JSON_RECORD(TebTest, .module("vesk_ide_lib::bots::teb_decider")
    .doc(" What the Settings test reports: whether the key works, and how long Teb took.")
    .fields(VESK_FIELD(ok), VESK_FIELD(latency_ms), VESK_FIELD(reason)))
// clang-format on

// The service's path below its base address.
inline constexpr std::string_view kDecisionPath = "/v1/systemone";

struct TebSettings {
  std::filesystem::path key_file;
  // Opens the sealed key; none: no key can be read.
  std::shared_ptr<const core::secrets::Sealer> sealer;
  // The base address ("https://host[:port]"); none: Teb is unavailable.
  std::optional<std::string> base_url;
  // Reads `bots.decider.enabled` from the current settings at each routing.
  std::function<bool()> enabled;
  std::filesystem::path extra_ca_file;  // empty: the system's certificates only
  std::chrono::milliseconds route_time_limit{1500};
  std::chrono::milliseconds test_time_limit{10000};
};

// The answer JSON of one call, or the failure's short reason.
using DecisionOutcome = std::variant<core::json::Value, std::string>;

// One POST of the request to the endpoint; the time limit covers the whole exchange.
DecisionOutcome post_decision_request(const core::http::HttpClient& client,
                                      const std::string& endpoint, std::string_view key,
                                      const core::json::Value& request,
                                      std::chrono::milliseconds time_limit);

// The base address that `VESK_DECIDER_URL` names, when it is an https address or a plain http one
// to a loopback host, without credentials, query or fragment (a trailing "/" is dropped). None
// for no value; a bad value is logged and gives none.
std::optional<std::string> decider_base_url(const char* from_environment);

class TebDecider final : public RoomRouter {
 public:
  explicit TebDecider(TebSettings settings);

  RoomDecision route_channel_message(const RoomRoutingRequest& room) const override;

  // The settings test: a fixed probe room sent with the saved key and a 10-second limit.
  TebTest test_decision_key() const;

  const std::filesystem::path& key_file() const { return settings_.key_file; }

 private:
  std::optional<std::string> saved_key() const;

  TebSettings settings_;
  core::http::HttpClient client_;
};

}  // namespace vesk::desktop::bots
