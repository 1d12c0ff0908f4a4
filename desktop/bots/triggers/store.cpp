#include "desktop/bots/triggers/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <utility>

#include "core/fs/private_folder.hpp"
#include "core/fs/unix_secs.hpp"
#include "core/sqlite/statement.hpp"
#include "desktop/bots/connections/connections.hpp"

namespace vesk::desktop::bots {

namespace sqlite = core::sqlite;

namespace {

constexpr const char* kCreationScript =
    "PRAGMA foreign_keys=ON;"
    "CREATE TABLE IF NOT EXISTS rules(id TEXT PRIMARY KEY, bot TEXT NOT NULL, owner TEXT NOT NULL,"
    " config TEXT NOT NULL, revision TEXT NOT NULL, enabled INTEGER NOT NULL DEFAULT 0,"
    " cursor INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS jobs(id TEXT PRIMARY KEY, rule TEXT NOT NULL, bot TEXT NOT NULL,"
    " owner TEXT NOT NULL, revision TEXT NOT NULL, sequence INTEGER NOT NULL,"
    " event TEXT NOT NULL, at INTEGER NOT NULL, status TEXT NOT NULL, conversation TEXT,"
    " detail TEXT, UNIQUE(rule, sequence));"
    "CREATE TABLE IF NOT EXISTS publications(owner TEXT NOT NULL, repo TEXT NOT NULL,"
    " pr TEXT NOT NULL, head TEXT NOT NULL, run TEXT NOT NULL, at INTEGER NOT NULL,"
    " PRIMARY KEY(owner,repo,pr,head));"
    "CREATE TABLE IF NOT EXISTS projection_cleanup(bot TEXT NOT NULL, owner TEXT NOT NULL,"
    " source TEXT NOT NULL, rule TEXT NOT NULL, revision TEXT NOT NULL,"
    " retry_at INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (bot,owner,source,rule,revision));"
    "CREATE TABLE IF NOT EXISTS direct_receipts(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " source TEXT NOT NULL, digest TEXT NOT NULL, at INTEGER NOT NULL, UNIQUE(source,digest));"
    "CREATE INDEX IF NOT EXISTS direct_receipts_source ON direct_receipts(source,id);"
    "CREATE TABLE IF NOT EXISTS delivery_fields(source TEXT PRIMARY KEY, fields TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS jobs_status ON jobs(status, at, id);"
    "CREATE INDEX IF NOT EXISTS jobs_owner ON jobs(bot, owner, at);";

// Creates the file when missing (0600), so that SQLite never makes it with a wider mode, then
// checks that the name is a plain file and no link.
void prepare_db_file(const std::filesystem::path& path) {
  core::fs::create_private_folders(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    throw trigger_store_failure();
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) throw trigger_store_failure();
}

sqlite::Connection connect(const std::filesystem::path& path) {
  sqlite::Connection db =
      sqlite::Connection::open(path, {.create = true, .uri = true, .full_mutex = false});
  db.set_busy_timeout(kTriggerBusyTimeout);
  return db;
}

}  // namespace

ipc::AppError trigger_error(std::string message) {
  return ipc::AppError::change_refused(std::move(message));
}

ipc::AppError trigger_store_failure() {
  return trigger_error(kTriggerStoreUnavailable);
}

TriggerStore::TriggerStore(std::filesystem::path root, std::shared_ptr<BotConnections> connections)
    : root_(std::move(root)),
      db_path_(root_ / kTriggerDbName),
      connections_(std::move(connections)) {}

std::shared_ptr<TriggerStore> new_trigger_store(std::filesystem::path root,
                                                std::shared_ptr<BotConnections> connections) {
  return std::make_shared<TriggerStore>(std::move(root), std::move(connections));
}

void wake_trigger_runner(TriggerStore& store) {
  {
    std::lock_guard lock(store.wake_mutex_);
    store.pending_ = true;
  }
  store.wake_.notify_one();
}

void wait_for_trigger_work(TriggerStore& store, std::chrono::milliseconds limit) {
  std::unique_lock lock(store.wake_mutex_);
  store.wake_.wait_for(lock, limit, [&] { return store.pending_; });
  store.pending_ = false;
}

int64_t read_trigger_schema_version(sqlite::Connection& db) {
  return db.user_version();
}

sqlite::Connection open_trigger_db(TriggerStore& store) {
  try {
    prepare_db_file(store.db_path_);
    sqlite::Connection db = connect(store.db_path_);
    {
      sqlite::Statement mode = db.prepare("PRAGMA journal_mode=WAL");
      if (!mode.step()) throw trigger_store_failure();
      (void)mode.text(0);
    }
    db.exec("PRAGMA synchronous=FULL");
    const int64_t version = read_trigger_schema_version(db);
    if (version > kTriggerSchemaVersion) throw trigger_store_failure();
    if (version != kTriggerSchemaVersion) {
      db.exec(kCreationScript);
      db.set_user_version(kTriggerSchemaVersion);
    }
    std::lock_guard lock(store.keeper_mutex_);
    if (!store.keeper_) {
      // SQLite attaches to the file and its log on the first read, not at open.
      sqlite::Connection keeper = connect(store.db_path_);
      (void)keeper.user_version();
      store.keeper_.emplace(std::move(keeper));
    }
    return db;
  } catch (const ipc::AppError&) {
    throw;
  } catch (const std::exception&) {
    throw trigger_store_failure();
  }
}

namespace {

// Idle connections the store keeps: enough for the receiver's four deliveries, the runner, relay
// collection and a command at once.
constexpr size_t kMostIdleConnections = 8;

// The (device, inode) of the store's file; none when it is missing or no plain file.
std::optional<std::pair<uint64_t, uint64_t>> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return std::pair<uint64_t, uint64_t>{info.st_dev, info.st_ino};
}

}  // namespace

core::sqlite::Connection TriggerDb::lend(TriggerStore& store,
                                         std::optional<std::pair<uint64_t, uint64_t>>& file) {
  if (const auto now = file_identity(store.db_path_)) {
    std::lock_guard lock(store.idle_mutex_);
    // Connections of a file that was replaced are closed.
    std::erase_if(store.idle_,
                  [&](const TriggerStore::IdleConnection& idle) { return idle.file != *now; });
    if (!store.idle_.empty()) {
      TriggerStore::IdleConnection idle = std::move(store.idle_.back());
      store.idle_.pop_back();
      file = idle.file;
      return std::move(idle.db);
    }
  }
  core::sqlite::Connection db = open_trigger_db(store);
  file = file_identity(store.db_path_);
  return db;
}

TriggerDb::TriggerDb(TriggerStore& store)
    : store_(store), db_(lend(store, file_)), unwinding_(std::uncaught_exceptions()) {}

TriggerDb::~TriggerDb() {
  // A connection is kept only after an operation that ended normally and left no transaction.
  if (!file_ || std::uncaught_exceptions() != unwinding_ || db_.in_transaction()) return;
  std::lock_guard lock(store_.idle_mutex_);
  if (store_.idle_.size() < kMostIdleConnections) store_.idle_.push_back({std::move(db_), *file_});
}

TriggerConfig read_stored_trigger_config(std::string_view text) {
  try {
    return read_trigger_config(text);
  } catch (const std::exception&) {
    throw trigger_store_failure();
  }
}

std::string write_stored_trigger_config(const TriggerConfig& config) {
  try {
    return write_trigger_config(config);
  } catch (const std::exception&) {
    throw trigger_store_failure();
  }
}

TriggerEvent read_stored_trigger_event(std::string_view text) {
  try {
    return read_trigger_event(text);
  } catch (const std::exception&) {
    throw trigger_store_failure();
  }
}

std::string new_trigger_id() {
  return new_connection_id();
}

uint32_t trigger_unix_now() {
  return core::fs::unix_secs_now().secs;
}

uint32_t read_trigger_time(int64_t stored) {
  if (stored < 0 || stored > static_cast<int64_t>(UINT32_MAX)) throw trigger_store_failure();
  return static_cast<uint32_t>(stored);
}

}  // namespace vesk::desktop::bots
