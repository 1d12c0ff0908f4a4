#include "desktop/bots/triggers/rules.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "core/sqlite/statement.hpp"
#include "core/sqlite/transaction.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"
#include "desktop/bots/connections/actions.hpp"
#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/connections/relay_events.hpp"
#include "desktop/bots/connections/trigger_webhook_payload.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/triggers/jobs.hpp"
#include "desktop/bots/triggers/listing.hpp"
#include "desktop/bots/triggers/permissions.hpp"
#include "desktop/bots/triggers/refusal.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {

namespace sqlite = core::sqlite;

namespace {

bool is_pull_request_kind(TriggerEventKind kind) {
  return kind == TriggerEventKind::PullOpened || kind == TriggerEventKind::PullReopened ||
         kind == TriggerEventKind::PullUpdated || kind == TriggerEventKind::PullReady;
}

bool clean_within(const std::string& text, size_t limit) {
  return is_clean_text(text, limit);
}

bool clean_within(const std::optional<std::string>& text, size_t limit) {
  return !text || clean_within(*text, limit);
}

bool has_repeats(const std::vector<TriggerEventKind>& events) {
  return std::set<TriggerEventKind>(events.begin(), events.end()).size() != events.size();
}

// Whether the relay keeps a projection for this rule's configuration: it has field selections
// and its source is not (or no longer provably) a direct webhook.
bool has_relay_projection(TriggerStore& store, std::string_view bot, std::string_view owner,
                          const TriggerConfig& config) {
  if (!config.webhook_payload) return false;
  try {
    return !lookup_bot_connection(*store.connections(), bot, owner, config.source_id);
  } catch (const std::exception&) {
    return true;
  }
}

// The bot incarnation's connections a rule may listen to; none, with the file left unread, for a
// bot without an owner.
std::vector<TriggerSource> bot_trigger_sources(BotConnections& connections, std::string_view bot,
                                               std::string_view owner) {
  return trigger_sources(list_source_views(connections, bot, owner));
}

// The relay's newest event id for the source, so that only later events are collected.
int64_t read_relay_feed_head(BotConnections& connections, std::string_view bot,
                             std::string_view owner, std::string_view source) {
  return fetch_relay_events(connections, bot, owner, source, 0, std::nullopt).latest_id;
}

// The trigger's skills, each enabled on the bot; refusals keep their text.
void require_enabled_skills(const TriggerConfig& config, const std::filesystem::path& root,
                            std::string_view bot) {
  try {
    check_trigger_skills_enabled(config.skill, config.instructions, open_bot_folder(root, bot));
  } catch (const TriggerRefusal& refusal) {
    throw trigger_error(refusal.message());
  }
}

std::optional<TriggerSource> find_source(TriggerStore& store, std::string_view bot,
                                         std::string_view owner, std::string_view id) {
  for (TriggerSource& source : bot_trigger_sources(*store.connections(), bot, owner)) {
    if (source.id == id) return std::move(source);
  }
  return std::nullopt;
}

void save_rule(TriggerStore& store, std::string_view bot, std::string_view owner,
               const trigger_request::Save& save) {
  const TriggerConfig& config = save.config;
  const std::optional<TriggerSource> source = find_source(store, bot, owner, config.source_id);
  if (!source) throw trigger_error(kTriggerGone);
  validate_trigger_config(config, *source);
  require_enabled_skills(config, store.root(), bot);
  const std::string text = write_stored_trigger_config(config);
  const std::string revision = new_trigger_id();

  std::optional<LoadedTriggerRule> old;
  bool clean_old = false;
  if (save.id) {
    old = load_trigger_rule(store, *save.id, bot, owner);
    clean_old = old->enabled && has_relay_projection(store, bot, owner, old->config);
  }
  with_trigger_db(store, [&](sqlite::Connection& db) {
    sqlite::Transaction transaction(db);
    if (!save.id) {
      sqlite::Statement count = db.prepare("SELECT count(*) FROM rules WHERE bot=?1 AND owner=?2");
      count.bind_all(bot, owner);
      if (!count.step()) throw trigger_store_failure();
      if (count.int64(0) >= kMaxTriggerRules) throw trigger_error(kTooManyTriggers);
      db.execute("INSERT INTO rules(id,bot,owner,config,revision) VALUES(?1,?2,?3,?4,?5)",
                 new_trigger_id(), bot, owner, text, revision);
    } else {
      if (clean_old) {
        insert_projection_cleanup(db, bot, owner, old->config.source_id, *save.id, old->revision);
      }
      if (db.execute("UPDATE rules SET config=?1,revision=?2,enabled=0,cursor=0\n"
                     "                         WHERE id=?3 AND bot=?4 AND owner=?5",
                     text, revision, *save.id, bot, owner) != 1) {
        throw trigger_error(kTriggerGone);
      }
      skip_queued_jobs(db, *save.id);
    }
    transaction.commit();
  });
}

void enable_rule(TriggerStore& store, std::string_view bot, std::string_view owner,
                 const trigger_request::Enable& enable) {
  const LoadedTriggerRule rule = load_trigger_rule(store, enable.id, bot, owner);
  const TriggerConfig& config = rule.config;
  std::optional<bool> direct;
  try {
    direct = lookup_bot_connection(*store.connections(), bot, owner, config.source_id);
  } catch (const std::exception&) {
  }
  const std::string revision = new_trigger_id();
  int64_t cursor = rule.cursor;

  if (enable.enabled && !rule.enabled) {
    require_enabled_skills(config, store.root(), bot);
    if (direct.value_or(false)) {
      const std::optional<TriggerSource> source = find_source(store, bot, owner, config.source_id);
      if (!source) throw trigger_error(kTriggerGone);
      if (!source->active) throw trigger_error(kSourceNotActive);
      cursor = 0;
    } else if (!config.webhook_payload) {
      cursor = read_relay_feed_head(*store.connections(), bot, owner, config.source_id);
    } else {
      with_trigger_db(store, [&](sqlite::Connection& db) {
        if (db.query_int64("SELECT COUNT(*) FROM projection_cleanup") >=
            kMaxPendingProjectionCleanups) {
          throw trigger_error(kProjectionCleanupPending);
        }
        // Guards the projection about to be made: should the relay call fail half-way, the
        // relay clean-up removes whatever the relay kept.
        insert_projection_cleanup(db, bot, owner, config.source_id, enable.id, revision);
      });
      cursor = update_relay_projection(*store.connections(), bot, owner, config.source_id,
                                       enable.id, revision, config.webhook_payload);
    }
  }
  if (enable.enabled == rule.enabled) return;

  with_trigger_db(store, [&](sqlite::Connection& db) {
    sqlite::Transaction transaction(db);
    if (config.webhook_payload && !direct.value_or(false)) {
      if (enable.enabled) {
        db.execute(
            "DELETE FROM projection_cleanup WHERE bot=?1 AND owner=?2 AND source=?3 AND rule=?4",
            bot, owner, config.source_id, enable.id);
      } else {
        insert_projection_cleanup(db, bot, owner, config.source_id, enable.id, rule.revision);
      }
    }
    if (db.execute("UPDATE rules SET enabled=?1,cursor=?2,revision=?3 WHERE id=?4 AND bot=?5 AND "
                   "owner=?6 AND revision=?7",
                   enable.enabled, cursor, revision, enable.id, bot, owner, rule.revision) != 1) {
      throw trigger_error(kTriggerGone);
    }
    skip_queued_jobs(db, enable.id);
    transaction.commit();
  });
}

void remove_rule(TriggerStore& store, std::string_view bot, std::string_view owner,
                 const trigger_request::Remove& remove) {
  const LoadedTriggerRule rule = load_trigger_rule(store, remove.id, bot, owner);
  const bool clean = rule.enabled && has_relay_projection(store, bot, owner, rule.config);
  with_trigger_db(store, [&](sqlite::Connection& db) {
    sqlite::Transaction transaction(db);
    if (clean) {
      insert_projection_cleanup(db, bot, owner, rule.config.source_id, remove.id, rule.revision);
    }
    if (db.execute("DELETE FROM rules WHERE id=?1 AND bot=?2 AND owner=?3", remove.id, bot,
                   owner) != 1) {
      throw trigger_error(kTriggerGone);
    }
    skip_queued_jobs(db, remove.id);
    transaction.commit();
  });
}

std::optional<std::string> collection_error(TriggerStore& store, const std::string& key) {
  std::lock_guard lock(store.collection_mutex);
  auto found = store.collection.find(key);
  if (found == store.collection.end()) return std::nullopt;
  return found->second.last_error;
}

}  // namespace

void insert_projection_cleanup(sqlite::Connection& db, std::string_view bot, std::string_view owner,
                               std::string_view source, std::string_view rule,
                               std::string_view revision) {
  db.execute(
      "INSERT OR IGNORE INTO projection_cleanup(bot,owner,source,rule,revision) "
      "VALUES(?1,?2,?3,?4,?5)",
      bot, owner, source, rule, revision);
}

LoadedTriggerRule load_trigger_rule(TriggerStore& store, std::string_view id, std::string_view bot,
                                    std::string_view owner) {
  return with_trigger_db(store, [&](sqlite::Connection& db) {
    sqlite::Statement row = db.prepare(
        "SELECT enabled,revision,cursor,config FROM rules WHERE id=?1 AND bot=?2 AND owner=?3");
    row.bind_all(id, bot, owner);
    if (!row.step()) throw trigger_error(kTriggerGone);
    return LoadedTriggerRule{.enabled = row.flag(0),
                             .revision = row.text(1),
                             .cursor = row.int64(2),
                             .config = read_stored_trigger_config(row.text(3))};
  });
}

void validate_trigger_config(const TriggerConfig& config, const TriggerSource& source) {
  const auto refuse = [] { throw trigger_error(kInvalidTriggerConfig); };
  if (!clean_within(config.name, 64) || core::text::has_hidden_name_character(config.name))
    refuse();
  if (config.source_id != source.id) refuse();
  if (config.events.empty() || has_repeats(config.events)) refuse();
  const bool any_webhook =
      std::ranges::find(config.events, TriggerEventKind::WebhookReceived) != config.events.end();
  switch (source.kind) {
    case ConnectionKind::Generic:
      if (config.events.size() != 1 || !any_webhook) refuse();
      break;
    case ConnectionKind::Github:
      refuse();
      break;
    case ConnectionKind::GithubEvents:
      if (any_webhook) refuse();
      break;
  }
  if (!clean_within(config.target_branch, 200)) refuse();
  if (!clean_within(config.label, 120)) refuse();
  if (config.instructions.size() > 8192 || config.instructions.find('\0') != std::string::npos ||
      (core::text::trim(config.instructions).empty() && !config.skill)) {
    refuse();
  }
  if (config.allow_publish || config.ignore_drafts || config.label || config.check_profile) {
    if (!std::ranges::all_of(config.events, is_pull_request_kind)) refuse();
    if (!clean_within(config.check_profile, 64)) refuse();
  }
  if (source.kind == ConnectionKind::Generic && config.target_branch) refuse();
  try {
    collect_trigger_skill_names(config.skill, config.instructions);
  } catch (const TriggerRefusal& refusal) {
    throw trigger_error(refusal.message());
  }
  if (config.webhook_payload) {
    if (source.kind != ConnectionKind::Generic) refuse();
    check_payload_config(*config.webhook_payload);
  }
}

BotTriggerView list_bot_triggers(TriggerStore& store, std::string_view bot,
                                 const std::optional<std::string>& owner) {
  BotTriggerView view;
  view.sources = bot_trigger_sources(*store.connections(), bot, owner.value_or(""));
  if (!owner) return view;
  with_trigger_db(store, [&](sqlite::Connection& db) {
    sqlite::Statement pending =
        db.prepare("SELECT EXISTS(SELECT 1 FROM projection_cleanup WHERE bot=?1 AND owner=?2)");
    pending.bind_all(bot, *owner);
    if (!pending.step()) throw trigger_store_failure();
    if (pending.flag(0)) view.projection_cleanup_pending = true;
    for (TriggerSource& source : view.sources) {
      if (source.kind == ConnectionKind::Generic) {
        source.last_delivery_fields = last_delivery_fields(db, source.id);
      }
    }

    sqlite::Statement rules = db.prepare(
        "SELECT id,enabled,config,revision FROM rules WHERE bot=?1 AND owner=?2 ORDER BY rowid");
    rules.bind_all(bot, *owner);
    while (rules.step()) {
      std::string id = rules.text(0);
      const bool enabled = rules.flag(1);
      const std::string text = rules.text(2);
      const std::string revision = rules.text(3);
      TriggerConfig config;
      try {
        config = read_trigger_config(text);
      } catch (const std::exception&) {
        log::warn(kBotTriggersLog,
                  "skipping unreadable trigger rule " + id + " in the trigger list");
        continue;
      }
      std::optional<std::string> last_error = collection_error(store, id + ":" + revision);
      view.triggers.push_back({.id = std::move(id),
                               .enabled = enabled,
                               .config = std::move(config),
                               .last_error = std::move(last_error)});
    }

    sqlite::Statement runs = db.prepare(
        "SELECT id,rule,event,status,at,conversation,detail FROM jobs\n"
        "             WHERE bot=?1 AND owner=?2 ORDER BY at DESC,rowid DESC LIMIT 30");
    runs.bind_all(bot, *owner);
    while (runs.step()) {
      std::string id = runs.text(0);
      std::string rule = runs.text(1);
      const std::string event_text = runs.text(2);
      const std::string status_word = runs.text(3);
      const uint32_t at = read_trigger_time(runs.int64(4));
      std::optional<std::string> conversation = runs.optional_text(5);
      std::optional<std::string> detail = runs.optional_text(6);
      TriggerEvent event;
      try {
        event = read_trigger_event(event_text);
      } catch (const std::exception&) {
        log::warn(kBotTriggersLog, "skipping unreadable trigger run " + id);
        continue;
      }
      const std::optional<TriggerStatus> status = trigger_status_named(status_word);
      if (!status) {
        log::warn(kBotTriggersLog, "skipping trigger run " + id + " with an unknown status");
        continue;
      }
      view.runs.push_back({.id = std::move(id),
                           .trigger_id = std::move(rule),
                           .event = event.event,
                           .status = *status,
                           .at = at,
                           .conversation = std::move(conversation),
                           .detail = std::move(detail)});
    }
  });
  return view;
}

BotTriggerView apply_trigger_request(TriggerStore& store, std::string_view bot,
                                     const TriggerRequest& request) {
  const std::filesystem::path folder = existing_bot_folder(store.root(), bot);
  std::optional<std::string> owner;
  if (std::holds_alternative<trigger_request::Save>(request)) {
    owner = claim_connections_owner(folder);
  } else {
    owner = read_connections_owner(folder);
  }
  if (std::holds_alternative<trigger_request::List>(request)) {
    return list_bot_triggers(store, bot, owner);
  }
  if (!owner) throw trigger_error(kTriggerGone);

  std::lock_guard lock(store.projection_lock);
  if (const auto* save = std::get_if<trigger_request::Save>(&request)) {
    save_rule(store, bot, *owner, *save);
  } else if (const auto* enable = std::get_if<trigger_request::Enable>(&request)) {
    enable_rule(store, bot, *owner, *enable);
  } else if (const auto* remove = std::get_if<trigger_request::Remove>(&request)) {
    remove_rule(store, bot, *owner, *remove);
  }
  return list_bot_triggers(store, bot, owner);
}

bool rule_polls_relay(TriggerStore& store, std::string_view bot, std::string_view owner,
                      const TriggerConfig& config) {
  try {
    return !lookup_bot_connection(*store.connections(), bot, owner, config.source_id);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vesk::desktop::bots
