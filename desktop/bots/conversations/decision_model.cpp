#include "desktop/bots/conversations/decision_model.hpp"

#include <algorithm>
#include <utility>

#include "core/http/service_address.hpp"
#include "desktop/bots/conversations/decision_key.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {
namespace {

namespace op = room_decision;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kLogTarget = "vesk_ide_lib::bots::teb_decider";
constexpr size_t kAnswerCap = 1 << 20;
constexpr double kLeastConfidence = 0.6;

core::http::HttpClient make_client(const TebSettings& settings) {
  core::http::HttpSettings http;
  http.loopback_http = true;  // the address itself was checked: https, or http to this computer
  http.extra_ca_file = settings.extra_ca_file;
  return core::http::HttpClient(std::move(http));
}

std::string status_reason(long status) {
  switch (status) {
    case 401:
    case 403:
      return "key rejected";
    case 413:
      return "too large";
    case 429:
      return "rate limited";
    case 503:
    case 529:
      return "overloaded";
    default:
      return "http error";
  }
}

uint32_t elapsed_ms(Clock::time_point start) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return static_cast<uint32_t>(std::clamp<long long>(ms, 0, 4294967295LL));
}

// The settings test's room: two sample bots, and a question to the first.
RoomRoutingRequest probe_room() {
  RoomRoutingRequest room;
  room.room = "test";
  room.people = {"Person"};
  room.bots = {RoomBot{"ana", "Ana", "", std::nullopt},
               RoomBot{"bruno", "Bruno", "", std::nullopt}};
  room.message = RoomMessage{"Person", "Ana, are you there?"};
  return room;
}

std::string endpoint_of(const std::string& base) {
  return base + std::string(kDecisionPath);
}

}  // namespace

DecisionOutcome post_decision_request(const core::http::HttpClient& client,
                                      const std::string& endpoint, std::string_view key,
                                      const core::json::Value& request,
                                      std::chrono::milliseconds time_limit) {
  core::http::HttpRequest http;
  http.method = "POST";
  http.url = endpoint;
  http.headers = {{"authorization", "Bearer " + std::string(key)},
                  {"content-type", "application/json"},
                  {"accept", "application/json"}};
  http.body = core::json::to_string(request);
  http.time_limit = time_limit;
  http.body_cap = kAnswerCap;
  // A failure after the head still names the answer's status; a 2xx body that could not be read
  // is unreachable, also when the time ran out while it was read.
  std::optional<long> head_status;
  http.on_head = [&](long status, const core::http::HttpHeaders&) {
    head_status = status;
    return true;
  };
  const core::http::HttpOutcome outcome = client.send(std::move(http));
  if (const auto* failure = std::get_if<core::http::HttpFailure>(&outcome)) {
    if (!head_status) return std::string(core::http::http_failure_reason(*failure));
    if (*head_status < 200 || *head_status > 299) return status_reason(*head_status);
    return std::string("unreachable");
  }
  const auto& response = std::get<core::http::HttpResponse>(outcome);
  if (response.status < 200 || response.status > 299) return status_reason(response.status);
  if (response.over_cap) return std::string("unreachable");
  try {
    return core::json::parse(response.body);
  } catch (const core::json::Error&) {
    return std::string("malformed");
  }
}

std::optional<std::string> decider_base_url(const char* from_environment) {
  if (from_environment == nullptr || *from_environment == '\0') return std::nullopt;
  std::optional<std::string> address = core::http::service_base_address(from_environment);
  if (!address) {
    log::warn(kLogTarget,
              "VESK_DECIDER_URL is not an https address, or a plain http one to this computer, "
              "without credentials, query or fragment; Teb stays off");
  }
  return address;
}

TebDecider::TebDecider(TebSettings settings)
    : settings_(std::move(settings)), client_(make_client(settings_)) {}

std::optional<std::string> TebDecider::saved_key() const {
  if (!settings_.sealer) return std::nullopt;
  return read_decision_key(settings_.key_file, *settings_.sealer);
}

RoomDecision TebDecider::route_channel_message(const RoomRoutingRequest& room) const {
  if (!settings_.enabled || !settings_.enabled()) return op::Unavailable{};
  const std::optional<std::string> key = saved_key();
  if (!key || !settings_.base_url) return op::Unavailable{};
  if (room.bots.size() < 2) return op::Unsure{"nothing to choose"};
  const Clock::time_point start = Clock::now();
  const RoomDecision decision = [&]() -> RoomDecision {
    const DecisionRequest request = build_decision_request(room);
    DecisionOutcome outcome = post_decision_request(client_, endpoint_of(*settings_.base_url), *key,
                                                    request.body, settings_.route_time_limit);
    if (auto* reason = std::get_if<std::string>(&outcome)) return op::Unsure{std::move(*reason)};
    const auto answer =
        parse_decision_answer(std::get<core::json::Value>(outcome), request.choices);
    if (!answer) return op::Unsure{"malformed"};
    if (answer->confidence < kLeastConfidence) return op::Unsure{"not sure"};
    if (answer->choice == kEveryoneChoice) return op::Everyone{answer->confidence};
    return op::Picked{answer->choice, answer->confidence};
  }();
  if (log::passes(log::Level::Info)) {
    const auto* unsure = std::get_if<op::Unsure>(&decision);
    log::info(kLogTarget, "teb routing took " + std::to_string(elapsed_ms(start)) +
                              " ms: " + (unsure ? unsure->reason : std::string("picked")));
  }
  return decision;
}

TebTest TebDecider::test_decision_key() const {
  const std::optional<std::string> key = saved_key();
  if (!key) return TebTest{false, 0, "no key saved"};
  if (!settings_.base_url) return TebTest{false, 0, "unreachable"};
  const DecisionRequest request = build_decision_request(probe_room());
  const Clock::time_point start = Clock::now();
  const DecisionOutcome outcome = post_decision_request(
      client_, endpoint_of(*settings_.base_url), *key, request.body, settings_.test_time_limit);
  const uint32_t latency = elapsed_ms(start);
  if (const auto* reason = std::get_if<std::string>(&outcome))
    return TebTest{false, latency, *reason};
  if (!parse_decision_answer(std::get<core::json::Value>(outcome), request.choices)) {
    return TebTest{false, latency, "malformed"};
  }
  return TebTest{true, latency, std::nullopt};
}

}  // namespace vesk::desktop::bots
