#include "desktop/bots/triggers/jobs.hpp"

#include <algorithm>

#include "core/files/file_content.hpp"
#include "core/sqlite/statement.hpp"
#include "core/sqlite/transaction.hpp"
#include "desktop/bots/connections/trigger_webhook_payload.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;
namespace sqlite = core::sqlite;

namespace {

std::string sha256_hex(std::string_view bytes) {
  return core::files::file_content_hash(bytes);
}

bool is_event_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == ':' || c == '_';
}

bool is_pull_request_kind(TriggerEventKind kind) {
  return kind == TriggerEventKind::PullOpened || kind == TriggerEventKind::PullReopened ||
         kind == TriggerEventKind::PullUpdated || kind == TriggerEventKind::PullReady;
}

char fold_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_folding_ascii(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return fold_ascii(x) == fold_ascii(y); });
}

bool queue_has_room(int64_t total, int64_t of_rule) {
  return total < kTriggerQueueLimit && of_rule < kTriggerRuleQueueLimit;
}

// The digest of a test delivery's receipt, as an earlier version recorded one, begins with this.
constexpr std::string_view kTestReceiptMark = "test:";

// Keeps the newest 1,000 receipts of the source and 24,000 in all.
void prune_direct_receipts(sqlite::Connection& db, std::string_view source) {
  db.execute(
      "DELETE FROM direct_receipts WHERE source=?1 AND id <= (\n"
      "                SELECT id FROM direct_receipts WHERE source=?1 ORDER BY id DESC LIMIT 1 "
      "OFFSET 1000\n            )",
      source);
  if (db.execute("DELETE FROM direct_receipts WHERE id <= (\n"
                 "                SELECT id FROM direct_receipts ORDER BY id DESC LIMIT 1 "
                 "OFFSET 24000\n            )") > 0) {
    // The field paths of a source go with its last receipt.
    db.execute(
        "DELETE FROM delivery_fields WHERE NOT EXISTS (\n"
        "                SELECT 1 FROM direct_receipts r WHERE r.source=delivery_fields.source)");
  }
}

}  // namespace

TriggerStatus parse_trigger_status(std::string_view word) {
  std::optional<TriggerStatus> status = trigger_status_named(word);
  if (!status) throw trigger_store_failure();
  return *status;
}

std::optional<DeliveryDigests> direct_delivery_digests(std::string_view body,
                                                       std::optional<std::string_view> timestamp,
                                                       const json::Value& payload) {
  DeliveryDigests digests;
  std::string body_digest = sha256_hex(body);
  if (!timestamp) {
    digests.primary = std::move(body_digest);
    return digests;
  }
  const json::Value* event_id =
      payload.is_object() ? payload.as_object().find("event_id") : nullptr;
  if (event_id != nullptr) {
    if (!event_id->is_string()) return std::nullopt;
    const std::string& id = event_id->as_string();
    if (id.empty() || id.size() > 128 || !std::ranges::all_of(id, is_event_id_char)) {
      return std::nullopt;
    }
    digests.primary = sha256_hex("v2:event:" + id);
  } else {
    std::string signed_text = "v2:signed:";
    signed_text.append(*timestamp).append(".").append(body);
    digests.primary = sha256_hex(signed_text);
  }
  digests.body = std::move(body_digest);
  return digests;
}

bool DeliveryPolicy::admits_rule(std::string_view, std::string_view, const TriggerConfig&) const {
  return true;
}

bool trigger_matches_event(const TriggerConfig& config, const TriggerEvent& event) {
  if (std::ranges::find(config.events, event.event) == config.events.end()) return false;
  if (config.webhook_payload) {
    if (!event.webhook_context ||
        !check_webhook_context(*config.webhook_payload, *event.webhook_context)) {
      return false;
    }
  } else if (event.webhook_context) {
    return false;
  }
  if (config.target_branch && event.branch != config.target_branch) return false;
  if (config.label && std::ranges::none_of(event.labels, [&](const std::string& label) {
        return equal_folding_ascii(label, *config.label);
      })) {
    return false;
  }
  if (is_pull_request_kind(event.event) && config.ignore_drafts && event.draft) return false;
  return true;
}

void insert_trigger_job(sqlite::Connection& db, std::string_view rule, std::string_view bot,
                        std::string_view owner, std::string_view revision,
                        const TriggerEvent& event, TriggerStatus status,
                        const std::optional<std::string>& detail, int64_t sequence) {
  const std::string text = serialize_trigger_event(event);
  db.execute(
      "INSERT OR IGNORE INTO jobs(id,rule,bot,owner,revision,sequence,event,at,status,detail)\n"
      "         VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)",
      new_trigger_id(), rule, bot, owner, revision, sequence, text, int64_t{event.at},
      trigger_status_name(status), detail);
}

int64_t count_active_jobs(sqlite::Connection& db) {
  return db.query_int64("SELECT count(*) FROM jobs WHERE status IN ('queued','running')");
}

int64_t count_active_rule_jobs(sqlite::Connection& db, std::string_view rule) {
  sqlite::Statement count =
      db.prepare("SELECT count(*) FROM jobs WHERE rule=?1 AND status IN ('queued','running')");
  count.bind_all(rule);
  if (!count.step()) throw trigger_store_failure();
  return count.int64(0);
}

bool enqueue_direct_delivery(TriggerStore& store, std::string_view source, std::string_view bot,
                             std::string_view owner, const DeliveryDigests& digests,
                             const json::Value& payload, const DeliveryPolicy& policy) {
  return with_trigger_db(store, [&](sqlite::Connection& db) {
    sqlite::Transaction transaction(db);
    const uint32_t now = trigger_unix_now();
    if (digests.body) {
      sqlite::Statement seen =
          db.prepare("SELECT EXISTS(SELECT 1 FROM direct_receipts WHERE source=?1 AND digest=?2)");
      seen.bind_all(source, *digests.body);
      if (!seen.step()) throw trigger_store_failure();
      if (seen.flag(0)) return false;
    }
    if (db.execute("INSERT INTO direct_receipts(source,digest,at) VALUES(?1,?2,?3)\n"
                   "             ON CONFLICT(source,digest) DO NOTHING",
                   source, digests.primary, int64_t{now}) != 1) {
      return false;
    }
    const int64_t receipt = db.query_int64("SELECT last_insert_rowid()");
    db.execute(
        "INSERT INTO delivery_fields(source,fields) VALUES(?1,?2)\n"
        "             ON CONFLICT(source) DO UPDATE SET fields=excluded.fields",
        source, json::to_string(payload_field_paths(payload)));

    int64_t total = count_active_jobs(db);
    sqlite::Statement rules =
        db.prepare("SELECT id,revision,config FROM rules WHERE bot=?1 AND owner=?2 AND enabled=1");
    rules.bind_all(bot, owner);
    while (rules.step()) {
      const std::string text = rules.text(2);
      TriggerConfig config;
      try {
        config = read_trigger_config(text);
      } catch (const std::exception&) {
        log::warn(kBotTriggersLog,
                  "skipping unreadable trigger rule while enqueuing a direct webhook");
        continue;
      }
      if (config.source_id != source || !policy.admits_rule(bot, owner, config)) continue;
      TriggerEvent event{.id = receipt, .at = now, .event = TriggerEventKind::WebhookReceived};
      if (config.webhook_payload) {
        event.webhook_context = evaluate_payload_config(*config.webhook_payload, payload);
        if (!event.webhook_context) continue;
      }
      if (!trigger_matches_event(config, event)) continue;
      const std::string rule = rules.text(0);
      if (!queue_has_room(total, count_active_rule_jobs(db, rule))) {
        throw trigger_error(kTriggerQueueFull);
      }
      insert_trigger_job(db, rule, bot, owner, rules.text(1), event, TriggerStatus::Queued,
                         std::nullopt, -receipt);
      ++total;
    }

    prune_direct_receipts(db, source);
    transaction.commit();
    return true;
  });
}

std::optional<ClaimedTriggerJob> claim_next_trigger_job(TriggerStore& store) {
  return with_trigger_db(store, [&](sqlite::Connection& db) -> std::optional<ClaimedTriggerJob> {
    sqlite::Transaction transaction(db);
    std::optional<ClaimedTriggerJob> claimed;
    while (!claimed) {
      sqlite::Statement next = db.prepare(
          "SELECT j.id,j.bot,j.owner,j.event,j.rule,j.revision,r.config FROM jobs j\n"
          "             JOIN rules r ON j.rule=r.id AND j.revision=r.revision AND r.enabled=1\n"
          "             WHERE j.status='queued' AND (?1 IS NULL OR j.rule IN (SELECT value FROM "
          "json_each(?1))) ORDER BY j.at,j.rowid LIMIT 1");
      next.bind(1, nullptr);
      if (!next.step()) break;
      ClaimedTriggerJob job{.id = next.text(0),
                            .bot = next.text(1),
                            .owner = next.text(2),
                            .rule = next.text(4),
                            .revision = next.text(5)};
      const std::string event = next.text(3);
      const std::string config = next.text(6);
      next.reset();
      try {
        job.event = read_trigger_event(event);
        job.config = read_trigger_config(config);
      } catch (const std::exception&) {
        // A row that no longer reads would stay first in line for ever: end it instead.
        db.execute("UPDATE jobs SET status='failed',detail=?1 WHERE id=?2", kUnreadableJobDetail,
                   job.id);
        continue;
      }
      const std::string id = job.id;
      claimed = std::move(job);
      db.execute("UPDATE jobs SET status='running' WHERE id=?1", id);
    }
    transaction.commit();
    return claimed;
  });
}

void set_job_conversation(TriggerStore& store, std::string_view job,
                          std::string_view conversation) {
  with_trigger_db(store, [&](sqlite::Connection& db) {
    db.execute("UPDATE jobs SET conversation=?1 WHERE id=?2 AND status='running'", conversation,
               job);
  });
}

void finish_trigger_job(TriggerStore& store, const ClaimedTriggerJob& job, TriggerStatus status,
                        const std::optional<std::string>& detail) {
  with_trigger_db(store, [&](sqlite::Connection& db) {
    sqlite::Transaction transaction(db);
    db.execute("UPDATE jobs SET status=?1,detail=?2 WHERE id=?3 AND status='running'",
               trigger_status_name(status), detail, job.id);
    prune_trigger_history(db, job.bot, job.owner);
    transaction.commit();
  });
}

void skip_queued_jobs(sqlite::Connection& db, std::string_view rule) {
  db.execute(
      "UPDATE jobs SET status='skipped',detail='The trigger was paused, changed or removed.'\n"
      "                WHERE rule=?1 AND status='queued'",
      rule);
}

void interrupt_running_jobs(TriggerStore& store) {
  with_trigger_db(store, [&](sqlite::Connection& db) {
    db.exec(
        "UPDATE jobs SET status='interrupted',detail='The Vesk runner restarted before this "
        "execution finished.' WHERE status='running'");
  });
}

void prune_trigger_history(sqlite::Connection& db, std::string_view bot, std::string_view owner) {
  db.execute(
      "DELETE FROM jobs WHERE id IN (\n"
      "                SELECT id FROM jobs WHERE bot=?1 AND owner=?2 AND status NOT IN "
      "('queued','running')\n"
      "                ORDER BY at DESC,rowid DESC LIMIT -1 OFFSET ?3)",
      bot, owner, kTriggerHistoryKept);
}

std::vector<DirectReceipt> list_direct_receipts(TriggerStore& store, std::string_view source) {
  return with_trigger_db(store, [&](sqlite::Connection& db) {
    std::vector<DirectReceipt> receipts;
    sqlite::Statement rows = db.prepare(
        "SELECT id,at,substr(digest,1,?2)=?3 FROM direct_receipts WHERE source=?1 "
        "ORDER BY id DESC LIMIT 50");
    rows.bind_all(source, static_cast<int64_t>(kTestReceiptMark.size()), kTestReceiptMark);
    while (rows.step()) {
      receipts.push_back(
          {.id = rows.int64(0), .at = read_trigger_time(rows.int64(1)), .test = rows.flag(2)});
    }
    return receipts;
  });
}

std::optional<std::vector<std::string>> last_delivery_fields(sqlite::Connection& db,
                                                             std::string_view source) {
  sqlite::Statement row = db.prepare("SELECT fields FROM delivery_fields WHERE source=?1");
  row.bind_all(source);
  if (!row.step()) return std::nullopt;
  try {
    return json::from_str<std::vector<std::string>>(row.text(0));
  } catch (const std::exception&) {
    log::warn(kBotTriggersLog, "skipping unreadable delivery fields of " + std::string(source));
    return std::nullopt;
  }
}

}  // namespace vesk::desktop::bots
