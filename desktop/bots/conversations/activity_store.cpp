#include "desktop/bots/conversations/activity_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <system_error>

#include "core/error/whole_text.hpp"
#include "core/json/uuid.hpp"
#include "core/sqlite/statement.hpp"
#include "core/sqlite/transaction.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;
namespace sqlite = core::sqlite;

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS activity_runs (id TEXT PRIMARY KEY, reply TEXT NOT NULL, "
    "owner TEXT NOT NULL, sequence INTEGER NOT NULL, body TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS activity_by_reply ON activity_runs(reply, sequence);"
    "CREATE INDEX IF NOT EXISTS activity_by_sequence ON activity_runs(sequence);"
    "CREATE TABLE IF NOT EXISTS activity_clock (slot INTEGER PRIMARY KEY, value INTEGER NOT "
    "NULL);"
    "INSERT OR IGNORE INTO activity_clock VALUES (1, (SELECT COALESCE(MAX(sequence), 0) FROM "
    "activity_runs))";

constexpr int64_t kChangedRunsRead = 40;
constexpr size_t kListedRepliesRead = 100;

uint32_t as_u32(int64_t value) {
  if (value < 0 || value > UINT32_MAX) {
    throw std::out_of_range("activity clock value " + std::to_string(value) +
                            " does not fit 32 bits");
  }
  return static_cast<uint32_t>(value);
}

// The rows of one snapshot read, taken newest first: each reply's first row counts.
struct SnapshotCollector {
  std::set<std::string> replies;
  std::set<std::string> run_ids;
  ActivitySnapshot snapshot;

  void collect(const std::string& owner, const std::string& body, const std::string& reply) {
    if (!replies.insert(reply).second) return;
    if (body.empty()) {
      snapshot.removed_replies.push_back(reply);
      return;
    }
    ActivityRun run = json::from_str<ActivityRun>(body);
    if (!run_ids.insert(run.id).second) return;
    if (run.state == ActivityOutcome::Running && owner != activity_owner_token()) {
      run.state = ActivityOutcome::Interrupted;
      for (ActivityStep& step : run.steps) {
        if (step.state == ActivityOutcome::Running) step.state = ActivityOutcome::Interrupted;
      }
    }
    snapshot.runs.push_back(std::move(run));
  }

  void collect_rows(sqlite::Statement& rows) {
    while (rows.step()) collect(rows.text(0), rows.text(1), rows.text(2));
  }
};

// Tells the handle's callback; a callback that fails is ignored, as a failed send is.
void announce(const ActivityHandle& handle) noexcept {
  if (!handle.notify) return;
  try {
    handle.notify(handle.thread);
  } catch (...) {
  }
}

}  // namespace

double activity_now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return std::chrono::duration<double, std::milli>(since).count();
}

const std::string& activity_owner_token() {
  static const std::string token = json::Uuid::v4().to_string();
  return token;
}

sqlite::Connection open_activity_store(const std::filesystem::path& folder) {
  // The caller reached the folder without links; from here on its real path is used, on which
  // neither the file nor SQLite's own open follows a link.
  const HeldFolder held = open_held_root(folder);
  const int fd =
      ::openat(held.fd(), kActivityFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    throw std::system_error(errno, std::generic_category(), (folder / kActivityFile).string());
  ::close(fd);
  sqlite::Connection db =
      sqlite::Connection::open(held_real_path(held) / kActivityFile, {.no_follow = true});
  db.set_busy_timeout(std::chrono::seconds(2));
  // One write transaction, so that two first openers of a new file build it once, in order.
  sqlite::Transaction schema(db);
  db.exec(kSchema);
  schema.commit();
  return db;
}

uint32_t advance_activity_clock(sqlite::Connection& db) {
  sqlite::Statement next =
      db.prepare("UPDATE activity_clock SET value = value + 1 WHERE slot = 1 RETURNING value");
  if (!next.step()) throw std::runtime_error("the activity clock has no row");
  const int64_t value = next.int64(0);
  next.execute();
  return as_u32(value);
}

std::optional<ActivityHandle> start_activity_run(const std::filesystem::path& folder,
                                                 const std::string& thread,
                                                 const std::string& author,
                                                 const std::string& reply_id, bool suppress,
                                                 ActivityNotify notify) {
  if (suppress) return std::nullopt;
  ActivityRun run;
  run.id = json::Uuid::v4().to_string();
  run.reply_id = reply_id;
  run.author = author;
  run.started_at_ms = activity_now_ms();
  try {
    auto store = std::make_shared<ActivityConnection>(open_activity_store(folder));
    sqlite::Transaction write(store->db);
    const uint32_t sequence = advance_activity_clock(store->db);
    store->db.execute(
        "INSERT INTO activity_runs(id, reply, owner, sequence, body) VALUES (?1, ?2, ?3, ?4, ?5)",
        run.id, run.reply_id, activity_owner_token(), sequence, json::to_string(run));
    store->db.execute(
        "DELETE FROM activity_runs WHERE id NOT IN "
        "(SELECT id FROM activity_runs ORDER BY sequence DESC LIMIT ?1)",
        kKeptActivityRuns);
    write.commit();
    ActivityHandle handle{thread, run.id, std::move(store), std::move(notify)};
    announce(handle);
    return handle;
  } catch (const std::exception& e) {
    log::warn(kActivityLog,
              std::string("could not record bot activity: ") + core::error_message(e));
    return std::nullopt;
  }
}

bool change_activity_run(const ActivityHandle& handle,
                         const std::function<void(ActivityRun&)>& change) {
  if (!handle.store) return false;
  try {
    std::lock_guard lock(handle.store->mutex);
    sqlite::Connection& db = handle.store->db;
    sqlite::Transaction write(db);
    sqlite::Statement read =
        db.prepare("SELECT body FROM activity_runs WHERE id = ?1 AND owner = ?2");
    read.bind_all(handle.run_id, activity_owner_token());
    if (!read.step()) throw std::runtime_error("the activity run " + handle.run_id + " is gone");
    ActivityRun run = json::from_str<ActivityRun>(read.text(0));
    read.execute();
    change(run);
    const uint32_t sequence = advance_activity_clock(db);
    db.execute("UPDATE activity_runs SET body = ?1, sequence = ?2 WHERE id = ?3",
               json::to_string(run), sequence, handle.run_id);
    write.commit();
  } catch (const std::exception& e) {
    log::warn(kActivityLog,
              std::string("could not update bot activity: ") + core::error_message(e));
    return false;
  }
  announce(handle);
  return true;
}

ActivitySnapshot read_activity_snapshot(const std::filesystem::path& folder,
                                        std::optional<uint32_t> after,
                                        const std::vector<std::string>& reply_ids) {
  const std::filesystem::path path = folder / kActivityFile;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    throw std::system_error(errno, std::generic_category(), path.string());
  }
  sqlite::Connection db = open_activity_store(folder);
  sqlite::Transaction read(db, sqlite::Transaction::Mode::Deferred);
  SnapshotCollector collector;
  collector.snapshot.revision =
      as_u32(db.query_int64("SELECT value FROM activity_clock WHERE slot = 1"));
  sqlite::Statement changed = db.prepare(
      "SELECT owner, body, reply FROM activity_runs WHERE sequence > ?1 "
      "ORDER BY sequence DESC LIMIT ?2");
  changed.bind_all(after.value_or(0), kChangedRunsRead);
  collector.collect_rows(changed);
  sqlite::Statement listed = db.prepare(
      "SELECT owner, body, reply FROM activity_runs WHERE reply = ?1 "
      "ORDER BY sequence DESC LIMIT 1");
  for (size_t i = 0; i < reply_ids.size() && i < kListedRepliesRead; ++i) {
    listed.reset();
    listed.bind(1, reply_ids[i]);
    collector.collect_rows(listed);
  }
  read.rollback();
  return std::move(collector.snapshot);
}

}  // namespace vesk::desktop::bots
