// The records of trigger rules: the events a rule starts on, a rule's configuration as the store
// keeps it and the front end edits it, the facts of one event that a job runs for, and the
// listing that `bots_triggers` answers with. A configuration is closed (a key it does not name
// refuses it, so a misspelt condition never passes as a wider rule); an event skips keys it does
// not know, since the relay service may send more.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/codec_extern.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/connections/trigger_webhook_payload.hpp"

namespace vesk::desktop::bots {

enum class TriggerEventKind : uint8_t {
  PullOpened,
  PullReopened,
  PullUpdated,
  PullReady,
  WorkflowFailed,
  WebhookReceived,
};
// clang-format off
VESK_JSON_UNIT_ENUM(TriggerEventKind, .module("vesk_ide_lib::bots::bot_triggers")
    .variants(VESK_UNIT(PullOpened).rename("github.pull_request.opened"),
              VESK_UNIT(PullReopened).rename("github.pull_request.reopened"),
              VESK_UNIT(PullUpdated).rename("github.pull_request.synchronize"),
              VESK_UNIT(PullReady).rename("github.pull_request.ready_for_review"),
              VESK_UNIT(WorkflowFailed).rename("github.workflow_run.failed"),
              VESK_UNIT(WebhookReceived).rename("webhook.received")))
// clang-format on

// The status of one run; the same words are the job statuses of the trigger store.
enum class TriggerStatus : uint8_t { Queued, Running, Succeeded, Failed, Interrupted, Skipped };
// clang-format off
VESK_JSON_UNIT_ENUM(TriggerStatus, .module("vesk_ide_lib::bots::bot_triggers")
    .variants(VESK_UNIT(Queued), VESK_UNIT(Running), VESK_UNIT(Succeeded), VESK_UNIT(Failed),
              VESK_UNIT(Interrupted), VESK_UNIT(Skipped)))
// clang-format on

std::string_view trigger_event_kind_name(TriggerEventKind kind);
std::optional<TriggerEventKind> trigger_event_kind_named(std::string_view name);
std::string_view trigger_status_name(TriggerStatus status);
std::optional<TriggerStatus> trigger_status_named(std::string_view name);

// One rule's configuration. The reader checks shape and types only; the store checks the
// content (lengths, events per connection, payload limits) before it saves one.
struct TriggerConfig {
  std::string name;
  // The connection the rule listens to.
  std::string source_id;
  std::vector<TriggerEventKind> events;
  std::optional<std::string> target_branch;
  std::optional<std::string> label;
  bool ignore_drafts = false;
  std::string instructions;
  std::optional<std::string> skill;
  bool allow_publish = false;
  // The admitted check profile the triggered turn may run once.
  std::optional<std::string> check_profile;
  std::optional<WebhookPayloadConfig> webhook_payload;
  bool operator==(const TriggerConfig&) const = default;
};
// clang-format off
VESK_JSON_RECORD(TriggerConfig, .module("vesk_ide_lib::bots::bot_triggers").closed()
    .fields(VESK_FIELD(name), VESK_FIELD(source_id), VESK_FIELD(events),
            VESK_FIELD(target_branch), VESK_FIELD(label), VESK_FIELD(ignore_drafts),
            VESK_FIELD(instructions), VESK_FIELD(skill), VESK_FIELD(allow_publish).defaulted(),
            VESK_FIELD(check_profile).defaulted(),
            VESK_FIELD(webhook_payload).defaulted().skip_if_none()))
// clang-format on
VESK_JSON_EXTERN_CODEC(TriggerConfig);

// The facts of one event that can start a rule. `id` is the event's number at its source (the
// relay's event id, a direct delivery's receipt id); `at` is when it was received, in seconds
// since the Unix epoch.
struct TriggerEvent {
  int64_t id = 0;
  uint32_t at = 0;
  TriggerEventKind event = TriggerEventKind::WebhookReceived;
  std::optional<uint64_t> repository_id;
  std::optional<std::string> repository;
  std::optional<std::string> branch;
  std::optional<uint64_t> pull_request;
  std::optional<std::string> head_sha;
  bool draft = false;
  bool fork = false;
  std::vector<std::string> labels;
  std::optional<uint64_t> run_id;
  // What the rule's context paths selected from a webhook payload.
  std::optional<WebhookContext> webhook_context;
  bool operator==(const TriggerEvent&) const = default;
};
// clang-format off
VESK_JSON_RECORD(TriggerEvent, .module("vesk_ide_lib::bots::bot_triggers")
    .fields(VESK_FIELD(id), VESK_FIELD(at), VESK_FIELD(event), VESK_FIELD(repository_id),
            VESK_FIELD(repository), VESK_FIELD(branch), VESK_FIELD(pull_request),
            VESK_FIELD(head_sha), VESK_FIELD(draft), VESK_FIELD(fork), VESK_FIELD(labels),
            VESK_FIELD(run_id), VESK_FIELD(webhook_context).skip_if_none()))
// clang-format on
VESK_JSON_EXTERN_CODEC(TriggerEvent);

// One rule as listed.
struct TriggerView {
  std::string id;
  bool enabled = false;
  TriggerConfig config;
  // The latest error recorded for the rule.
  std::optional<std::string> last_error;
  bool operator==(const TriggerView&) const = default;
};
// clang-format off
VESK_JSON_RECORD(TriggerView, .module("vesk_ide_lib::bots::bot_triggers")
    .fields(VESK_FIELD(id), VESK_FIELD(enabled), VESK_FIELD(config),
            VESK_FIELD(last_error).skip_if_none()))
// clang-format on

// One run (job) in the history.
struct TriggerRunView {
  std::string id;
  std::string trigger_id;
  TriggerEventKind event = TriggerEventKind::WebhookReceived;
  TriggerStatus status = TriggerStatus::Queued;
  // As the job table records it, in seconds since the Unix epoch.
  uint32_t at = 0;
  std::optional<std::string> conversation;
  // Why the run stands as it does.
  std::optional<std::string> detail;
  bool operator==(const TriggerRunView&) const = default;
};
// clang-format off
VESK_JSON_RECORD(TriggerRunView, .module("vesk_ide_lib::bots::bot_triggers")
    .fields(VESK_FIELD(id), VESK_FIELD(trigger_id), VESK_FIELD(event), VESK_FIELD(status),
            VESK_FIELD(at), VESK_FIELD(conversation), VESK_FIELD(detail)))
// clang-format on

// Compact JSON text of a configuration, as the store keeps it; and back, with the reader's
// message (a json::Error) for text that does not read.
std::string write_trigger_config(const TriggerConfig& config);
TriggerConfig read_trigger_config(std::string_view text);

// Compact JSON text of an event, as a job keeps it, the prompt quotes it and the event tool
// answers it; and back.
std::string serialize_trigger_event(const TriggerEvent& event);
TriggerEvent read_trigger_event(std::string_view text);

}  // namespace vesk::desktop::bots
