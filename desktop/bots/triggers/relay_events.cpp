#include "desktop/bots/triggers/relay_events.hpp"

#include <pthread.h>

#include <algorithm>
#include <unordered_set>

#include "core/error/whole_text.hpp"
#include "core/files/text.hpp"
#include "core/sqlite/statement.hpp"
#include "core/sqlite/transaction.hpp"
#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/triggers/jobs.hpp"
#include "desktop/bots/triggers/rules.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {

namespace sqlite = core::sqlite;

namespace {

constexpr uint32_t kCleanupRetrySeconds = 30;
constexpr size_t kErrorChars = 200;

std::string collection_key(const ActiveTriggerRule& rule) {
  return rule.id + ":" + rule.revision;
}

bool belongs_here(const std::filesystem::path& root, const ActiveTriggerRule& rule) {
  try {
    const auto marker = read_connections_owner(existing_bot_folder(root, rule.bot));
    return marker && *marker == rule.owner;
  } catch (const std::exception&) {
    return false;
  }
}

// Disables the rule under a new revision, when it is still at `revision`; true when it was.
bool pause_rule(sqlite::Connection& db, std::string_view id, std::string_view revision) {
  return db.execute(
             "UPDATE rules SET enabled=0,revision=?1 WHERE id=?2 AND revision=?3 AND enabled=1",
             new_trigger_id(), id, revision) == 1;
}

// Whether the page breaks the feed's rules against the rule's cursor.
bool page_is_valid(const Feed& page, int64_t cursor) {
  if (page.events.size() > kRelayPageLimit || page.replay_floor < 0) return false;
  int64_t last = cursor;
  for (const TriggerEvent& event : page.events) {
    if (event.id <= last) return false;
    last = event.id;
  }
  return true;
}

// Steps 4 to 7 in one transaction.
void store_page(TriggerStore& store, const ActiveTriggerRule& rule, const Feed& page,
                const RelayClocks& clocks) {
  with_trigger_db(store, [&](sqlite::Connection& db) {
    sqlite::Transaction transaction(db);
    sqlite::Statement current =
        db.prepare("SELECT cursor FROM rules WHERE id=?1 AND revision=?2 AND enabled=1");
    current.bind_all(rule.id, rule.revision);
    if (!current.step()) throw trigger_error(kRuleUnavailable);
    const int64_t cursor = current.int64(0);
    current.reset();

    if (page.replay_floor > cursor) {
      if (rule.config.webhook_payload) {
        insert_projection_cleanup(db, rule.bot, rule.owner, rule.config.source_id, rule.id,
                                  rule.revision);
      }
      db.execute("UPDATE rules SET enabled=0, revision=?1 WHERE id=?2", new_trigger_id(), rule.id);
      skip_queued_jobs(db, rule.id);
      if (rule.config.events.empty()) throw trigger_store_failure();
      const TriggerEvent missed{
          .id = page.replay_floor, .at = clocks.unix_now(), .event = rule.config.events.front()};
      insert_trigger_job(db, rule.id, rule.bot, rule.owner, rule.revision, missed,
                         TriggerStatus::Skipped, std::string(kMissedDeliveries), page.replay_floor);
      transaction.commit();
      return;
    }

    int64_t total = count_active_jobs(db);
    int64_t of_rule = count_active_rule_jobs(db, rule.id);
    int64_t last = cursor;
    for (const TriggerEvent& event : page.events) {
      if (event.id <= last) continue;
      if (trigger_matches_event(rule.config, event)) {
        // The rest stays on the relay for a later pass.
        if (total >= kTriggerQueueLimit || of_rule >= kTriggerRuleQueueLimit) break;
        insert_trigger_job(db, rule.id, rule.bot, rule.owner, rule.revision, event,
                           TriggerStatus::Queued, std::nullopt, event.id);
        ++total;
        ++of_rule;
      }
      last = event.id;
    }
    db.execute("UPDATE rules SET cursor=?1 WHERE id=?2 AND revision=?3", last, rule.id,
               rule.revision);
    prune_trigger_history(db, rule.bot, rule.owner);
    transaction.commit();
  });
}

}  // namespace

void retry_projection_cleanup(TriggerStore& store, RelayEventSource& relay,
                              const RelayClocks& clocks) {
  std::unique_lock request(store.projection_lock, std::try_to_lock);
  if (!request.owns_lock()) return;
  with_trigger_db(store, [&](sqlite::Connection& db) {
    const uint32_t now = clocks.unix_now();
    sqlite::Statement due = db.prepare(
        "SELECT bot,owner,source,rule,revision FROM projection_cleanup\n"
        "             WHERE retry_at<=?1 ORDER BY retry_at,rowid LIMIT 1");
    due.bind_all(int64_t{now});
    if (!due.step()) return;
    const std::string bot = due.text(0), owner = due.text(1), source = due.text(2),
                      rule = due.text(3), revision = due.text(4);
    due.reset();
    bool removed = false;
    try {
      relay.clear_projection(bot, owner, source, rule, revision);
      removed = true;
    } catch (const std::exception&) {
    }
    if (removed) {
      db.execute(
          "DELETE FROM projection_cleanup WHERE bot=?1 AND owner=?2 AND source=?3 AND rule=?4 "
          "AND revision=?5",
          bot, owner, source, rule, revision);
    } else {
      const int64_t retry = std::min<int64_t>(int64_t{now} + kCleanupRetrySeconds, UINT32_MAX);
      db.execute(
          "UPDATE projection_cleanup SET retry_at=?1 WHERE bot=?2 AND owner=?3 AND source=?4 AND "
          "rule=?5 AND revision=?6",
          retry, bot, owner, source, rule, revision);
    }
  });
}

std::vector<ActiveTriggerRule> pause_changed_rules(TriggerStore& store) {
  std::vector<ActiveTriggerRule> active;
  with_trigger_db(store, [&](sqlite::Connection& db) {
    std::vector<ActiveTriggerRule> to_pause;
    sqlite::Statement rows = db.prepare(
        "SELECT id,bot,owner,revision,cursor,config FROM rules WHERE enabled=1 ORDER BY rowid");
    while (rows.step()) {
      ActiveTriggerRule rule;
      rule.id = rows.text(0);
      try {
        rule.config = read_trigger_config(rows.text(5));
      } catch (const std::exception&) {
        log::warn(kBotTriggersLog, "skipping unreadable active trigger rule " + rule.id);
        continue;
      }
      rule.bot = rows.text(1);
      rule.owner = rows.text(2);
      rule.revision = rows.text(3);
      rule.cursor = rows.int64(4);
      if (belongs_here(store.root(), rule)) {
        active.push_back(std::move(rule));
      } else if (rule.config.webhook_payload) {
        to_pause.push_back(std::move(rule));
      }
    }
    rows.reset();
    if (to_pause.empty()) return;
    sqlite::Transaction transaction(db);
    for (const ActiveTriggerRule& rule : to_pause) {
      if (!pause_rule(db, rule.id, rule.revision)) continue;
      insert_projection_cleanup(db, rule.bot, rule.owner, rule.config.source_id, rule.id,
                                rule.revision);
      skip_queued_jobs(db, rule.id);
    }
    transaction.commit();
  });
  std::unordered_set<std::string> keys;
  for (const ActiveTriggerRule& rule : active) keys.insert(collection_key(rule));
  std::lock_guard lock(store.collection_mutex);
  std::erase_if(store.collection, [&](const auto& entry) { return !keys.contains(entry.first); });
  return active;
}

bool collect_connection_events(TriggerStore& store, RelayEventSource& relay,
                               const ActiveTriggerRule& rule, const RelayClocks& clocks) {
  const std::string key = collection_key(rule);
  const auto now = clocks.monotonic();
  {
    std::lock_guard lock(store.collection_mutex);
    const auto found = store.collection.find(key);
    if (found != store.collection.end() && found->second.not_before > now) return false;
  }
  try {
    std::optional<RelayProjection> projection;
    if (rule.config.webhook_payload) projection = RelayProjection{rule.id, rule.revision};
    const Feed page = relay.fetch_events(rule, projection);
    if (!page_is_valid(page, rule.cursor)) throw trigger_error(kInvalidEventFeed);
    store_page(store, rule, page, clocks);
  } catch (const std::exception& error) {
    const std::string message(core::files::first_scalars(core::error_message(error), kErrorChars));
    log::warn(kBotTriggersLog, "trigger collect failed for rule " + rule.id + ": " + message);
    std::lock_guard lock(store.collection_mutex);
    CollectionStatus& status = store.collection[key];
    status.failures += 1;
    status.not_before = now + kRelayPassPeriod * (1 << std::min<uint32_t>(status.failures, 4));
    status.last_error = message;
    throw;
  }
  std::lock_guard lock(store.collection_mutex);
  store.collection[key] = CollectionStatus{
      .last_error = std::nullopt, .not_before = now + kRelayPassPeriod, .failures = 0};
  return true;
}

bool run_relay_pass(TriggerStore& store, RelayEventSource& relay, const RelayClocks& clocks) {
  try {
    retry_projection_cleanup(store, relay, clocks);
  } catch (const std::exception&) {
  }
  std::vector<ActiveTriggerRule> rules;
  try {
    rules = pause_changed_rules(store);
  } catch (const std::exception&) {
    return false;
  }
  bool collected = false;
  for (const ActiveTriggerRule& rule : rules) {
    if (!relay.is_relay_rule(rule)) continue;
    try {
      collected = collect_connection_events(store, relay, rule, clocks) || collected;
    } catch (const std::exception&) {
      // Logged and recorded by the collection.
    }
  }
  if (collected) wake_trigger_runner(store);
  return collected;
}

ConnectionsRelaySource::ConnectionsRelaySource(std::shared_ptr<TriggerStore> store)
    : store_(std::move(store)) {}

Feed ConnectionsRelaySource::fetch_events(const ActiveTriggerRule& rule,
                                          const std::optional<RelayProjection>& projection) {
  return fetch_relay_events(*store_->connections(), rule.bot, rule.owner, rule.config.source_id,
                            rule.cursor, projection);
}

void ConnectionsRelaySource::clear_projection(std::string_view bot, std::string_view owner,
                                              std::string_view source, std::string_view rule,
                                              std::string_view revision) {
  update_relay_projection(*store_->connections(), bot, owner, source, rule, revision, std::nullopt);
}

bool ConnectionsRelaySource::is_relay_rule(const ActiveTriggerRule& rule) {
  return rule_polls_relay(*store_, rule.bot, rule.owner, rule.config);
}

TriggerRelayLoop::TriggerRelayLoop(std::shared_ptr<TriggerStore> store,
                                   std::shared_ptr<RelayEventSource> relay, RelayClocks clocks)
    : store_(std::move(store)), relay_(std::move(relay)), clocks_(std::move(clocks)) {
  thread_ = std::thread([this] { run(); });
}

TriggerRelayLoop::~TriggerRelayLoop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

uint64_t TriggerRelayLoop::passes() const {
  std::lock_guard lock(mutex_);
  return passes_;
}

void TriggerRelayLoop::run() {
  ::pthread_setname_np(::pthread_self(), "vesk-trigger-re");  // "vesk-trigger-relay"
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    run_relay_pass(*store_, *relay_, clocks_);
    lock.lock();
    ++passes_;
    wake_.notify_all();
    wake_.wait_for(lock, kRelayPassPeriod, [&] { return stopping_; });
  }
}

}  // namespace vesk::desktop::bots
