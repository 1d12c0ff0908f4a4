// The trigger store: `bot-triggers.sqlite` in the bots root (rules, the job queue, publications,
// relay projection clean-ups, direct webhook receipts and the field paths of each direct webhook's
// last delivery) and the one app-wide object that knows
// the file and holds the little in-memory state the rule requests, the job queue, relay collection
// and the runner share.
//
// Every store operation has a connection of its own for all of its statements: one the store
// keeps idle from an earlier operation, or a new one (`open_trigger_db`). A kept connection
// saves more than the open: SQLite syncs the folder as well at the first commit of every
// connection that opens the write-ahead log, which doubles the cost of a durable commit. The
// database runs in WAL mode with synchronous=FULL, so a committed write survives a crash of the
// process or the machine; one further connection stays open, idle, for the store's life, so
// that closing a connection never checkpoints and removes the write-ahead log.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/sqlite/connection.hpp"
#include "desktop/bots/connections/trigger_records.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {

class BotConnections;

inline constexpr std::string_view kBotTriggersLog = "vesk_ide_lib::bots::bot_triggers";
// The log target of the runner and what it starts.
inline constexpr std::string_view kTriggerRuntimeLog = "vesk_ide_lib::bots::bot_trigger_runtime";
inline constexpr const char* kTriggerDbName = "bot-triggers.sqlite";
// Version 2 added `delivery_fields`; a file of version 1 gets the table when it is opened.
inline constexpr int64_t kTriggerSchemaVersion = 2;
inline constexpr std::chrono::milliseconds kTriggerBusyTimeout{4000};

inline constexpr const char* kTriggerStoreUnavailable = "The bot trigger database is unavailable.";

// The error of every trigger store operation and of the rule refusals: an application error of
// kind changeRefused with one fixed sentence.
ipc::AppError trigger_error(std::string message);
// The one store failure: "The bot trigger database is unavailable.".
ipc::AppError trigger_store_failure();

// A relay rule's collection state, keyed by "<rule id>:<revision>" in the store's collection map.
struct CollectionStatus {
  // The first 200 characters of the latest collection error; none after a success.
  std::optional<std::string> last_error;
  // The rule is not collected again before this point.
  std::chrono::steady_clock::time_point not_before{};
  // Collection failures in a row; 0 after a success.
  uint32_t failures = 0;
};

class TriggerStore {
 public:
  TriggerStore(std::filesystem::path root, std::shared_ptr<BotConnections> connections);
  TriggerStore(const TriggerStore&) = delete;
  TriggerStore& operator=(const TriggerStore&) = delete;

  // <root>/bot-triggers.sqlite.
  const std::filesystem::path& db_path() const { return db_path_; }
  // The bots root: the bot folders and the runner's lease file lie in it.
  const std::filesystem::path& root() const { return root_; }
  const std::shared_ptr<BotConnections>& connections() const { return connections_; }

  // Held by every rule request that changes something, for its whole run (relay calls included);
  // relay projection clean-up only tries it. Taken before `collection_mutex`, never after.
  std::mutex projection_lock;

  // Relay collection state of the active rules; held for one look-up or update at a time.
  std::mutex collection_mutex;
  std::unordered_map<std::string, CollectionStatus> collection;

  // Set once by the runner that holds the lease; the webhook receiver starts only after.
  std::atomic<bool> runner_active{false};

 private:
  friend void wake_trigger_runner(TriggerStore& store);
  friend void wait_for_trigger_work(TriggerStore& store, std::chrono::milliseconds limit);
  friend core::sqlite::Connection open_trigger_db(TriggerStore& store);

  std::filesystem::path root_;
  std::filesystem::path db_path_;
  std::shared_ptr<BotConnections> connections_;

  std::mutex wake_mutex_;
  std::condition_variable wake_;
  bool pending_ = false;

  // Opened after the first open that succeeded, then kept idle until the store goes.
  std::mutex keeper_mutex_;
  std::optional<core::sqlite::Connection> keeper_;

  // Connections of finished operations, each with the file (device, inode) it was opened on; one
  // of a file since replaced is closed instead of lent.
  friend class TriggerDb;
  struct IdleConnection {
    core::sqlite::Connection db;
    std::pair<uint64_t, uint64_t> file;
  };
  std::mutex idle_mutex_;
  std::vector<IdleConnection> idle_;
};

// A connection of the store lent to one operation: a kept idle one of the file as it is now, or
// a new one. It goes back to the store when the operation ends normally outside a transaction;
// after a failure it is closed. Throws as `open_trigger_db`.
class TriggerDb {
 public:
  explicit TriggerDb(TriggerStore& store);
  ~TriggerDb();
  TriggerDb(const TriggerDb&) = delete;
  TriggerDb& operator=(const TriggerDb&) = delete;
  core::sqlite::Connection& operator*() { return db_; }

 private:
  static core::sqlite::Connection lend(TriggerStore& store,
                                       std::optional<std::pair<uint64_t, uint64_t>>& file);

  TriggerStore& store_;
  std::optional<std::pair<uint64_t, uint64_t>> file_;  // before `db_`, which `lend` sets it for
  core::sqlite::Connection db_;
  int unwinding_;
};

// The store over the bots root; touches no file.
std::shared_ptr<TriggerStore> new_trigger_store(std::filesystem::path root,
                                                std::shared_ptr<BotConnections> connections);

// Tells the runner that there is work: sets the pending flag and wakes one waiter.
void wake_trigger_runner(TriggerStore& store);
// Waits until woken or until the limit has passed, then clears the pending flag. A wake that came
// before the wait ends it at once.
void wait_for_trigger_work(TriggerStore& store, std::chrono::milliseconds limit);

// A new connection to the store's file, created with its schema when missing. Throws the store
// failure when the bots root cannot be made, the file is a folder or a link, SQLite cannot open
// it, or its schema version is above kTriggerSchemaVersion (such a file is left untouched).
core::sqlite::Connection open_trigger_db(TriggerStore& store);

// "PRAGMA user_version" of the connection's database.
int64_t read_trigger_schema_version(core::sqlite::Connection& db);

// Runs `body` with a connection of its own (`TriggerDb`) and turns every failure that is not
// already an application error (SQLite, JSON, range) into the store failure.
template <class Body>
auto with_trigger_db(TriggerStore& store, Body&& body)
    -> decltype(body(std::declval<core::sqlite::Connection&>())) {
  try {
    TriggerDb db(store);
    return body(*db);
  } catch (const ipc::AppError&) {
    throw;
  } catch (const std::exception&) {
    throw trigger_store_failure();
  }
}

// The stored JSON texts of a rule's configuration and of a job's event; a text that does not read
// (or a configuration that does not write) is the store failure.
TriggerConfig read_stored_trigger_config(std::string_view text);
std::string write_stored_trigger_config(const TriggerConfig& config);
TriggerEvent read_stored_trigger_event(std::string_view text);

// A new random id: a version-4 UUID as 32 lowercase hexadecimal digits, without hyphens.
std::string new_trigger_id();

// Now in whole seconds since 1970 as an unsigned 32-bit value (0 before 1970, held at the top).
uint32_t trigger_unix_now();

// An `at` column as stored: any value outside 0..4294967295 is a read error (the store failure).
uint32_t read_trigger_time(int64_t stored);

}  // namespace vesk::desktop::bots
