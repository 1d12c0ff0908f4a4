// The app database `app.db`: the program's own durable records that are not files (projects and
// folders, worktree base refs, terminal sessions, teams, sidebar icons, remote hosts).
//
// An AppDatabase is one SQLite connection behind one lock, shared by the services given it.
// Start-up opens the file three times (one handle for the workspace and remote state, one for
// the terminals and agent wakes, one for the teams) so those can write without sharing a lock;
// the connections wait for each other's file locks through a 5-second busy timeout, and every
// write transaction begins with BEGIN IMMEDIATE so that wait happens where it can.
//
// Whoever holds the lock has the connection to itself for its whole operation, transactions
// included; nobody uses the connection without it. A holder that throws releases the lock, and
// its open Transaction has rolled back by then.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "core/sqlite/connection.hpp"
#include "desktop/persistence/app_database_error.hpp"

namespace vesk::desktop::persistence {

class AppDatabase {
 public:
  // The held lock, through which its holder uses the connection.
  class Lock {
   public:
    core::sqlite::Connection& connection() { return *connection_; }
    core::sqlite::Connection* operator->() { return connection_; }
    core::sqlite::Connection& operator*() { return *connection_; }

   private:
    friend class AppDatabase;
    Lock(std::mutex& mutex, core::sqlite::Connection& connection)
        : guard_(mutex), connection_(&connection) {}

    std::unique_lock<std::mutex> guard_;
    core::sqlite::Connection* connection_;
  };

  explicit AppDatabase(core::sqlite::Connection connection) : connection_(std::move(connection)) {}
  AppDatabase(const AppDatabase&) = delete;
  AppDatabase& operator=(const AppDatabase&) = delete;

  Lock lock() { return Lock(mutex_, connection_); }

  // Runs `body` with the connection under the lock; a SQLite failure leaves as the Sqlite case
  // of AppDatabaseError.
  template <class Body>
  auto run(Body&& body) -> decltype(body(std::declval<core::sqlite::Connection&>())) {
    Lock held = lock();
    try {
      return body(held.connection());
    } catch (const core::sqlite::Error& e) {
      throw AppDatabaseError::sqlite(e);
    }
  }

 private:
  std::mutex mutex_;
  core::sqlite::Connection connection_;
};

// Opens `database_path`: creates its folder (mode 0700 for what it creates) and a missing file
// (0600, so the -wal and -shm files SQLite makes beside it are 0600 too), opens and configures
// the connection, and migrates the schema to the current version. A file that SQLite reports as
// not a database is moved aside with its -wal and -shm files (as `<path>.corrupt-<unix seconds>`
// plus the suffix) and a fresh database takes its place; every other failure leaves the file as
// it is. Throws AppDatabaseError.
std::shared_ptr<AppDatabase> open_app_database(const std::filesystem::path& database_path);

// One configured, migrated connection: read-write and created when missing, busy timeout 5 s,
// journal_mode WAL, synchronous NORMAL, foreign keys on. Throws AppDatabaseError (Sqlite or
// Migration).
core::sqlite::Connection open_database_connection(const std::filesystem::path& database_path);

// `folder`/app.db
std::filesystem::path app_database_path(const std::filesystem::path& folder);

}  // namespace vesk::desktop::persistence
