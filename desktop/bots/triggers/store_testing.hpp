// A home folder of its own with a trigger store over its bots root, and rows written straight
// into the store's file, for the store's tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/sqlite/connection.hpp"
#include "core/sqlite/statement.hpp"
#include "desktop/bots/connections/trigger_records.hpp"
#include "desktop/bots/triggers/store.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots::testing {

// A rule of a signed webhook source that listens to every delivery.
inline TriggerConfig webhook_rule(std::string source = "src", std::string name = "Deliveries") {
  return TriggerConfig{.name = std::move(name),
                       .source_id = std::move(source),
                       .events = {TriggerEventKind::WebhookReceived},
                       .instructions = "Look at the delivery."};
}

class StoreHome {
 public:
  explicit StoreHome(std::shared_ptr<BotConnections> connections = nullptr)
      : store_(new_trigger_store(home_ / "bots", std::move(connections))) {}

  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path root() const { return home_ / "bots"; }
  std::filesystem::path db_file() const { return root() / kTriggerDbName; }
  TriggerStore& store() { return *store_; }
  const std::shared_ptr<TriggerStore>& shared_store() const { return store_; }

  // A plain connection to the file, past the store (SQLite creates an empty file when missing).
  core::sqlite::Connection plain() const { return core::sqlite::Connection::open(db_file()); }
  // A plain connection to the file, created with the schema when missing.
  core::sqlite::Connection raw() {
    { core::sqlite::Connection made = open_trigger_db(*store_); }
    return plain();
  }
  int64_t count(std::string_view sql) { return raw().query_int64(sql); }

  // Stores a rule row as the rule requests would; answers its revision.
  std::string add_rule(std::string_view id, const TriggerConfig& config, bool enabled = true,
                       std::string_view bot = "ana", std::string_view owner = "o1") {
    std::string revision = "rev-" + std::string(id);
    raw().execute(
        "INSERT INTO rules(id,bot,owner,config,revision,enabled) VALUES(?1,?2,?3,?4,?5,?6)", id,
        bot, owner, write_trigger_config(config), revision, enabled);
    return revision;
  }

  // A job row with a plain event of that time.
  void add_job(std::string_view id, std::string_view rule, std::string_view revision,
               std::string_view status, int64_t at, int64_t sequence, std::string_view bot = "ana",
               std::string_view owner = "o1") {
    const TriggerEvent event{.id = sequence,
                             .at = static_cast<uint32_t>(at),
                             .event = TriggerEventKind::WebhookReceived};
    raw().execute(
        "INSERT INTO jobs(id,rule,bot,owner,revision,sequence,event,at,status) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)",
        id, rule, bot, owner, revision, sequence, serialize_trigger_event(event), at, status);
  }

  std::string job_status(std::string_view id) {
    core::sqlite::Connection db = raw();
    core::sqlite::Statement row = db.prepare("SELECT status FROM jobs WHERE id=?1");
    row.bind_all(id);
    return row.step() ? row.text(0) : "(none)";
  }

 private:
  vesk::testing::TempDir home_;
  std::shared_ptr<TriggerStore> store_;
};

}  // namespace vesk::desktop::bots::testing
