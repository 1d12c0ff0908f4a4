#include "desktop/persistence/app_database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "core/fs/unix_secs.hpp"
#include "core/sqlite/error.hpp"
#include "desktop/persistence/schema_migrations.hpp"

namespace vesk::desktop::persistence {
namespace {

namespace fs = std::filesystem;
namespace sqlite = core::sqlite;

constexpr std::chrono::seconds kBusyTimeout{5};

// Creates `folder` and its missing ancestors, each private to the user.
void create_private_folders(const fs::path& folder) {
  fs::path prefix;
  for (const fs::path& part : folder) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    int error = errno;
    if (error == EEXIST) {
      if (fs::is_directory(prefix)) continue;
      error = ENOTDIR;
    }
    throw AppDatabaseError::prepare_directory(folder,
                                              std::error_code(error, std::generic_category()));
  }
}

// Moves the database and its -wal and -shm files aside under one stamp; files that are not
// there are passed over. A failed move stops: what was moved stays moved.
void set_database_files_aside(const fs::path& database_path) {
  std::string stamp = std::to_string(core::fs::unix_seconds_now());
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path source = database_path.string() + suffix;
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0) continue;
    fs::path target = database_path.string() + ".corrupt-" + stamp + suffix;
    std::error_code ec;
    fs::rename(source, target, ec);
    if (ec) throw AppDatabaseError::prepare_directory(source, ec);
  }
}

// Creates the database file empty and 0600 when it is missing. SQLite would create it with 0644
// and gives its -wal and -shm files the mode of the database, so all three stay private.
void create_private_file(const fs::path& database_path) {
  const int fd = ::open(database_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    throw AppDatabaseError::prepare_directory(database_path,
                                              std::error_code(errno, std::generic_category()));
  }
}

bool is_not_a_database(const AppDatabaseError& error) {
  return error.kind() == AppDatabaseError::Kind::Sqlite &&
         (error.sqlite_code() & 0xff) == SQLITE_NOTADB;
}

// Turns on the WAL journal. Switching a new file to WAL needs a lock for which SQLite does not
// call the busy handler, so a connection opening beside another one can be refused at once with
// SQLITE_BUSY; it waits here instead, for as long as the busy timeout would.
void set_wal_journal(sqlite::Connection& connection) {
  auto deadline = std::chrono::steady_clock::now() + kBusyTimeout;
  while (true) {
    try {
      sqlite::Statement journal = connection.prepare("PRAGMA journal_mode = WAL");
      journal.step();
      return;
    } catch (const sqlite::Error& e) {
      if (e.primary_code() != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Busy timeout, WAL journal, synchronous NORMAL, foreign keys on.
void configure_connection(sqlite::Connection& connection) {
  connection.set_busy_timeout(kBusyTimeout);
  set_wal_journal(connection);
  connection.exec("PRAGMA synchronous = NORMAL");
  connection.exec("PRAGMA foreign_keys = 1");
}

// SQLite deletes the -wal and -shm files when the last connection to a file closes. A file
// that is not a database is about to be set aside with them, so the connection must leave them.
void keep_side_files_on_close(sqlite::Connection& connection) {
  int keep = 1;
  sqlite3_file_control(connection.native(), "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
}

}  // namespace

sqlite::Connection open_database_connection(const fs::path& database_path) {
  sqlite::Connection connection = [&] {
    try {
      sqlite::Connection opened =
          sqlite::Connection::open(database_path, {.create = true, .uri = true});
      try {
        configure_connection(opened);
      } catch (const sqlite::Error& e) {
        if (e.primary_code() == SQLITE_NOTADB) keep_side_files_on_close(opened);
        throw;
      }
      return opened;
    } catch (const sqlite::Error& e) {
      throw AppDatabaseError::sqlite(e);
    }
  }();
  try {
    run_schema_migrations(connection);
  } catch (const SchemaMigrationError& e) {
    throw AppDatabaseError::migration(e);
  }
  return connection;
}

std::shared_ptr<AppDatabase> open_app_database(const fs::path& database_path) {
  fs::path folder = database_path.parent_path();
  if (!folder.empty()) create_private_folders(folder);
  create_private_file(database_path);
  try {
    return std::make_shared<AppDatabase>(open_database_connection(database_path));
  } catch (const AppDatabaseError& e) {
    if (!is_not_a_database(e)) throw;
  }
  set_database_files_aside(database_path);
  create_private_file(database_path);
  return std::make_shared<AppDatabase>(open_database_connection(database_path));
}

fs::path app_database_path(const fs::path& folder) {
  return folder / "app.db";
}

}  // namespace vesk::desktop::persistence
