#include "desktop/bots/connections/relay_events.hpp"

#include <limits>

#include "core/files/text.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/connections/relay_client.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;

VESK_JSON_DEFINE_CODEC(Feed);

namespace {

[[noreturn]] void invalid_answer() {
  throw ConnectionError(kRelayInvalid);
}
[[noreturn]] void invalid_metadata() {
  throw ConnectionError(kInvalidEventMetadata);
}

bool is_head_sha(std::string_view sha) {
  return (sha.size() == 40 || sha.size() == 64) && is_hex_text(sha, sha.size());
}

bool is_pull_event(TriggerEventKind kind) {
  return kind == TriggerEventKind::PullOpened || kind == TriggerEventKind::PullReopened ||
         kind == TriggerEventKind::PullUpdated || kind == TriggerEventKind::PullReady;
}

bool usable_source(const Connection& c) {
  return !is_direct_webhook(c) && c.view.enabled && c.view.tested &&
         (c.view.kind == ConnectionKind::Generic || c.view.kind == ConnectionKind::GithubEvents);
}

}  // namespace

Feed read_relay_event_page(std::string_view text) {
  return json::from_str<Feed>(text);
}

bool is_clean_text(std::string_view text, size_t limit) {
  if (text.empty() || text.size() > limit || core::text::trim(text) != text) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return false;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return false;
    }
  }
  return true;
}

void validate_relay_event(const TriggerEvent& e) {
  if (e.id <= 0 || e.at == 0) invalid_metadata();
  if (e.labels.size() > 32) invalid_metadata();
  for (const std::string& label : e.labels) {
    if (!is_clean_text(label, 120)) invalid_metadata();
  }
  if (e.branch && !is_clean_text(*e.branch, 200)) invalid_metadata();
  if (e.head_sha && !is_head_sha(*e.head_sha)) invalid_metadata();
  if (is_pull_event(e.event)) {
    if (!e.repository_id || *e.repository_id == 0 || !e.head_sha || !e.pull_request ||
        *e.pull_request == 0 || e.webhook_context) {
      invalid_metadata();
    }
  } else if (e.event == TriggerEventKind::WorkflowFailed) {
    if (!e.run_id || *e.run_id == 0 || e.webhook_context) invalid_metadata();
  } else if (e.event == TriggerEventKind::WebhookReceived) {
    if (e.repository_id || e.repository || e.branch || e.pull_request || e.head_sha || e.run_id ||
        e.draft || e.fork || !e.labels.empty()) {
      invalid_metadata();
    }
  }
}

Feed fetch_relay_events(BotConnections& store, std::string_view bot, std::string_view incarnation,
                        std::string_view source_id, int64_t cursor,
                        const std::optional<RelayProjection>& projection) {
  const Connection before = find_bot_connection(store, bot, incarnation, source_id);
  if (!usable_source(before)) throw ConnectionError(kRelaySourceInactive);
  std::string path;
  if (projection) {
    if (!is_hex_text(projection->rule_id, 32) || !is_hex_text(projection->revision, 32) ||
        before.view.kind != ConnectionKind::Generic) {
      invalid_answer();
    }
    path = "events/" + projection->rule_id + "/" + projection->revision +
           "?after=" + std::to_string(cursor);
  } else {
    path = "events?after=" + std::to_string(cursor);
  }
  const std::string answer =
      relay_call(store, relay_hook_url(before, path), before.token, std::nullopt);
  Feed page;
  try {
    page = read_relay_event_page(answer);
  } catch (const json::Error&) {
    invalid_answer();
  }

  const Connection now = find_bot_connection(store, bot, incarnation, source_id);
  if (!now.view.enabled || !now.view.tested || now.token != before.token ||
      now.view.kind != before.view.kind || now.generation != before.generation) {
    throw ConnectionError(kRelaySourceInactive);
  }

  if (page.replay_floor < 0 || page.latest_id < page.replay_floor ||
      page.events.size() > kRelayPageEvents) {
    invalid_answer();
  }
  int64_t previous = std::numeric_limits<int64_t>::min();
  for (const TriggerEvent& e : page.events) {
    if (e.id <= previous || e.id <= page.replay_floor || e.id <= cursor || e.id > page.latest_id) {
      invalid_answer();
    }
    previous = e.id;
    const bool webhook = e.event == TriggerEventKind::WebhookReceived;
    if ((now.view.kind == ConnectionKind::Generic) != webhook) invalid_answer();
    if (!projection && e.webhook_context) invalid_answer();
    if (now.github_grant && e.repository_id != now.github_grant->repository) invalid_answer();
    if (now.view.kind == ConnectionKind::GithubEvents &&
        (!e.repository ||
         !core::files::equals_ascii_case_insensitive(*e.repository, now.view.repo))) {
      invalid_answer();
    }
  }
  for (const TriggerEvent& e : page.events) validate_relay_event(e);
  return page;
}

int64_t update_relay_projection(BotConnections& store, std::string_view bot,
                                std::string_view incarnation, std::string_view source_id,
                                std::string_view rule_id, std::string_view revision,
                                const std::optional<WebhookPayloadConfig>& configuration) {
  if (!is_hex_text(rule_id, 32) || !is_hex_text(revision, 32)) invalid_answer();
  const bool clearing = !configuration;
  Connection c;
  try {
    c = find_bot_connection(store, bot, incarnation, source_id);
  } catch (const ConnectionError& e) {
    if (clearing && std::string_view(e.what()) == kConnectionNotFound) return 0;
    throw;
  }
  if (c.view.kind != ConnectionKind::Generic || is_direct_webhook(c)) {
    if (clearing) return 0;
    invalid_answer();
  }
  if (!clearing) {
    if (!c.view.enabled || !c.view.tested) throw ConnectionError(kRelaySourceInactive);
    check_payload_config(*configuration);
  }
  json::Object body;
  body.set("rule", json::Value(std::string(rule_id)));
  body.set("revision", json::Value(std::string(revision)));
  body.set("configuration", clearing ? json::Value() : json::to_value(*configuration));
  json::Value answer;
  try {
    answer = relay_request<json::Value>(store, relay_hook_url(c, "projection"), c.token,
                                        json::Value(std::move(body)));
  } catch (const ConnectionError& e) {
    if (std::string_view(e.what()) != kRelayUnknownHook) throw;
    if (clearing) return 0;
    throw ConnectionError("Update the webhook relay to use payload fields, then try again.");
  }
  const json::Value* latest = answer.get("latestId");
  if (latest == nullptr) invalid_answer();
  if (latest->kind() == json::Value::Kind::U64 &&
      latest->as_u64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return static_cast<int64_t>(latest->as_u64());
  }
  invalid_answer();
}

}  // namespace vesk::desktop::bots
