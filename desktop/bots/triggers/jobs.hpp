// The durable queue of trigger executions in the store's `jobs` table, and the receipts of direct
// webhook deliveries. Producers (direct deliveries here, relay collection) count and insert in one
// BEGIN IMMEDIATE transaction, so the queue limits hold across both; the runner claims one job at
// a time, records its conversation and finishes it. Operations that take the store open their own
// connection; those that take a connection run inside their caller's transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/sqlite/connection.hpp"
#include "desktop/bots/connections/trigger_records.hpp"
#include "desktop/bots/triggers/store.hpp"

namespace vesk::desktop::bots {

// A job may be added while at most 159 jobs of the whole store, and at most 15 of its rule, are
// queued or running.
inline constexpr int64_t kTriggerQueueLimit = 160;
inline constexpr int64_t kTriggerRuleQueueLimit = 16;
// The newest finished jobs kept per bot and owner.
inline constexpr int64_t kTriggerHistoryKept = 200;
inline constexpr int64_t kReceiptsKeptPerSource = 1000;
inline constexpr int64_t kReceiptsKept = 24000;

inline constexpr const char* kTriggerQueueFull = "The bot trigger queue is full.";
inline constexpr const char* kJobsSkippedDetail = "The trigger was paused, changed or removed.";
inline constexpr const char* kJobsInterruptedDetail =
    "The Vesk runner restarted before this execution finished.";
inline constexpr const char* kUnreadableJobDetail = "The stored trigger job could not be read.";

// The stored word of a status back to the status; another word is the store failure.
TriggerStatus parse_trigger_status(std::string_view word);

// The identity of one direct delivery (64 lowercase hexadecimal digits each): `primary` is what
// the receipt stores; `body`, present for signing version 2 only, is the SHA-256 of the raw body.
struct DeliveryDigests {
  std::string primary;
  std::optional<std::string> body;
};

// The digests of a delivery; `timestamp` is given for connections of signing version 2 only.
// None when the payload's "event_id" is unusable (the receiver answers 400).
std::optional<DeliveryDigests> direct_delivery_digests(std::string_view body,
                                                       std::optional<std::string_view> timestamp,
                                                       const core::json::Value& payload);

// Which rules a receiver may queue direct deliveries for. The desktop program admits every rule.
class DeliveryPolicy {
 public:
  virtual ~DeliveryPolicy() = default;
  virtual bool admits_rule(std::string_view bot, std::string_view owner,
                           const TriggerConfig& config) const;
};

// Records a checked direct delivery, with its payload's field paths as the source's last delivery
// fields, and queues one job per enabled rule of the bot and owner
// that listens to the source, is admitted and accepts the event, all in one transaction that
// commits before the answer. True for a new delivery (jobs possibly none), false for a repeat
// (nothing changed). Throws "The bot trigger queue is full." (nothing of the delivery is kept)
// or the store failure.
bool enqueue_direct_delivery(TriggerStore& store, std::string_view source, std::string_view bot,
                             std::string_view owner, const DeliveryDigests& digests,
                             const core::json::Value& payload, const DeliveryPolicy& policy);

// Whether the rule accepts the event: its kind, webhook context, branch, label and draft state.
bool trigger_matches_event(const TriggerConfig& config, const TriggerEvent& event);

// Inserts one job with a new id and `at` = the event's time; a job of the same rule and sequence
// that exists already makes this do nothing.
void insert_trigger_job(core::sqlite::Connection& db, std::string_view rule, std::string_view bot,
                        std::string_view owner, std::string_view revision,
                        const TriggerEvent& event, TriggerStatus status,
                        const std::optional<std::string>& detail, int64_t sequence);

// The store-wide count of queued and running jobs, and that of one rule.
int64_t count_active_jobs(core::sqlite::Connection& db);
int64_t count_active_rule_jobs(core::sqlite::Connection& db, std::string_view rule);

struct ClaimedTriggerJob {
  std::string id;
  std::string bot;
  std::string owner;
  TriggerEvent event;
  std::string rule;
  std::string revision;
  TriggerConfig config;
};

// Marks the oldest claimable job (queued, of an enabled rule at the job's revision; oldest event
// time first, then insertion order) running and returns it. A job whose stored event or rule
// configuration does not read is finished failed ("The stored trigger job could not be read.")
// in the same transaction, and the next one is tried.
std::optional<ClaimedTriggerJob> claim_next_trigger_job(TriggerStore& store);

// Stores the execution conversation of a job that is still running (others stay unchanged).
void set_job_conversation(TriggerStore& store, std::string_view job, std::string_view conversation);

// Ends a running job with its outcome (a job no longer running keeps its status) and prunes the
// history of its bot and owner.
void finish_trigger_job(TriggerStore& store, const ClaimedTriggerJob& job, TriggerStatus status,
                        const std::optional<std::string>& detail);

// Ends the rule's queued jobs as skipped ("The trigger was paused, changed or removed.").
void skip_queued_jobs(core::sqlite::Connection& db, std::string_view rule);

// Marks every running job interrupted; run once by the runner that takes the lease.
void interrupt_running_jobs(TriggerStore& store);

// Keeps the newest 200 finished jobs of the bot and owner; queued and running jobs stay.
void prune_trigger_history(core::sqlite::Connection& db, std::string_view bot,
                           std::string_view owner);

struct DirectReceipt {
  int64_t id = 0;
  uint32_t at = 0;
  bool test = false;  // a test delivery, which queues nothing
  bool operator==(const DirectReceipt&) const = default;
};

// The source's newest 50 receipts, newest first; a row an earlier version wrote for a test
// delivery still lists as a test.
std::vector<DirectReceipt> list_direct_receipts(TriggerStore& store, std::string_view source);

// The field paths of the source's last accepted delivery; none before the first or when the row
// does not read.
std::optional<std::vector<std::string>> last_delivery_fields(core::sqlite::Connection& db,
                                                             std::string_view source);

}  // namespace vesk::desktop::bots
