// The activity store of one conversation (a bot thread or a channel): `activity.sqlite3` in the
// conversation's folder, one row per run holding the run's compact JSON, ordered by a change
// clock. Every change takes the next clock value as the run's sequence, so a reader that keeps
// the revision of its last snapshot learns what changed since. A conversation keeps its 200 runs
// with the highest sequences. Every open runs the idempotent schema; there is no migration.
//
// All operations block: callers run them on blocking threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/sqlite/connection.hpp"
#include "desktop/bots/conversations/activity_records.hpp"

namespace vesk::desktop::bots {

inline constexpr const char* kActivityLog = "vesk_ide_lib::bots::bot_activity";
inline constexpr const char* kActivityFile = "activity.sqlite3";
inline constexpr int64_t kKeptActivityRuns = 200;

// This process's owner token, a random UUID made on first use. Runs carry it; a running run
// with another owner was left by a process that has ended.
const std::string& activity_owner_token();

// Opens the folder's store for reading and writing, creating the file (never truncating it) and
// its schema, with a busy time-out of 2 seconds. A link in place of the file is refused. Throws
// std::system_error for the file, core::sqlite::Error for the database.
core::sqlite::Connection open_activity_store(const std::filesystem::path& folder);

// The next clock value, taken inside the caller's write transaction. Throws when the clock row
// is missing or its value does not fit 32 bits.
uint32_t advance_activity_clock(core::sqlite::Connection& db);

// Milliseconds since the Unix epoch with their fraction; 0 while the clock is before it.
double activity_now_ms();

// Told the conversation key after each committed change; sends "bot-activity-changed".
using ActivityNotify = std::function<void(const std::string& thread)>;

// The connection a run was started on, shared by every copy of its handle.
struct ActivityConnection {
  std::mutex mutex;
  core::sqlite::Connection db;
  explicit ActivityConnection(core::sqlite::Connection connection) : db(std::move(connection)) {}
};

// The live handle of one run. Copies share the connection, which closes with the last copy.
struct ActivityHandle {
  std::string thread;  // the conversation key, handed to `notify`
  std::string run_id;
  std::shared_ptr<ActivityConnection> store;
  ActivityNotify notify;  // may be empty
};

// Starts the run of a reply: inserts a running run without steps, prunes the conversation to its
// newest runs, notifies once and answers the handle. With `suppress` nothing is recorded. Never
// fails toward the caller: a failure is logged ("could not record bot activity: ...") and
// answers none, and the turn goes on without activity.
std::optional<ActivityHandle> start_activity_run(const std::filesystem::path& folder,
                                                 const std::string& thread,
                                                 const std::string& author,
                                                 const std::string& reply_id, bool suppress,
                                                 ActivityNotify notify = {});

// One change of an existing run of this process, in one write transaction under the handle's
// lock: reads the run, applies `change`, stores it with a new sequence, then notifies. Answers
// false after logging "could not update bot activity: ..." (the run keeps its body, no
// notification); what `change` throws fails it the same way.
bool change_activity_run(const ActivityHandle& handle,
                         const std::function<void(ActivityRun&)>& change);

// The snapshot the screen pages with: the clock, the 40 newest changes after `after`, then the
// newest run of each of the first 100 `reply_ids`; each reply and run once; a removed reply (an
// empty body) in `removed_replies`; a running run of an ended process reads as interrupted. A
// folder without the file answers revision 0 and creates nothing. Throws the file's or the
// database's error, or json::Error for a body that does not read.
ActivitySnapshot read_activity_snapshot(const std::filesystem::path& folder,
                                        std::optional<uint32_t> after,
                                        const std::vector<std::string>& reply_ids);

}  // namespace vesk::desktop::bots
