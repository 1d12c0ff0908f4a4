#include "desktop/bots/conversations/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/sqlite/error.hpp"
#include "core/sqlite/transaction.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

namespace sqlite = core::sqlite;
using Kind = BotError::Kind;

constexpr std::chrono::milliseconds kBusyTimeout{5000};

constexpr std::string_view kSchema =
    "CREATE TABLE messages (slot INTEGER NOT NULL, placement INTEGER NOT NULL,"
    " id TEXT NOT NULL UNIQUE, body TEXT NOT NULL, pending INTEGER NOT NULL,"
    " visible INTEGER NOT NULL, author TEXT NOT NULL, stopped INTEGER NOT NULL,"
    " after_reply TEXT, has_request INTEGER NOT NULL,"
    " PRIMARY KEY (slot, placement)) WITHOUT ROWID;"
    "CREATE INDEX pending_messages ON messages (slot, placement) WHERE pending = 1;"
    "CREATE INDEX visible_messages ON messages (slot, placement) WHERE visible = 1;"
    "CREATE TABLE conversation_metadata (id INTEGER PRIMARY KEY CHECK (id = 1),"
    " updated_at INTEGER NOT NULL);";

constexpr std::string_view kUpgradeFromOne =
    "ALTER TABLE messages ADD COLUMN author TEXT NOT NULL DEFAULT 'bot';"
    "ALTER TABLE messages ADD COLUMN stopped INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE messages ADD COLUMN after_reply TEXT;"
    "ALTER TABLE messages ADD COLUMN has_request INTEGER NOT NULL DEFAULT 0;";

constexpr std::string_view kFillUpgradedColumns =
    "UPDATE messages SET author = coalesce(json_extract(body, '$.author'), 'user'),"
    " stopped = coalesce(json_extract(body, '$.stopped'), 0),"
    " after_reply = json_extract(body, '$.request.afterReply'),"
    " has_request = json_extract(body, '$.request') IS NOT NULL";

[[noreturn]] void fail_folder(const std::filesystem::path& path, int code) {
  throw BotError::folder_access(path.string() + ": " + std::strerror(code));
}

core::fs::UnixSecs saturated_secs(int64_t secs) {
  if (secs < 0) return {0};
  if (secs > static_cast<int64_t>(UINT32_MAX)) return {UINT32_MAX};
  return {static_cast<uint32_t>(secs)};
}

bool exists_in(const HeldFolder& folder, std::string_view name) {
  return entry_kind_no_follow(folder, name).has_value();
}

// The folder's own path with no link in it, as the descriptor holds it: SQLite opens the store by
// name and refuses a link anywhere on that name, and the held folder was reached without links.
std::filesystem::path real_path(const HeldFolder& folder) {
  const std::string proc = "/proc/self/fd/" + std::to_string(folder.fd());
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink(proc, error);
  if (error) fail_folder(folder.path(), error.value());
  if (path.string().ends_with(" (deleted)")) fail_folder(folder.path(), ENOENT);
  return path;
}

sqlite::Connection open_connection(const HeldFolder& folder) {
  sqlite::Connection connection = sqlite::Connection::open(
      real_path(folder) / std::string(kConversationDatabase), {.create = false, .no_follow = true});
  connection.set_busy_timeout(kBusyTimeout);
  return connection;
}

void create_store_file(const HeldFolder& folder) {
  const int fd = ::openat(folder.fd(), std::string(kConversationDatabase).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {  // another opener was faster
    fail_folder(folder.path() / std::string(kConversationDatabase), errno);
  }
}

struct LegacyFile {
  std::vector<ChatMessage> messages;
  core::fs::UnixSecs modified;
};

std::optional<core::fs::UnixSecs> legacy_modified(const HeldFolder& folder) {
  try {
    const HeldFile file = open_bot_file_no_follow(folder, kLegacyConversation);
    return saturated_secs(file.info().st_mtim.tv_sec);
  } catch (const NoFollowError& e) {
    if (e.kind() == NoFollowError::Kind::NotFound) return std::nullopt;
    throw;
  }
}

LegacyFile read_legacy(const HeldFolder& folder) {
  const std::optional<core::fs::UnixSecs> modified = legacy_modified(folder);
  if (!modified) return {};
  const std::string text = read_text_no_follow(folder, kLegacyConversation, kWholeFile);
  return {core::json::from_str<std::vector<ChatMessage>>(text), *modified};
}

void import_legacy(const HeldFolder& folder, sqlite::Connection& connection) {
  const LegacyFile legacy = read_legacy(folder);
  connection.exec(kSchema);
  int64_t slot = 0;
  for (const ChatMessage& message : legacy.messages) {
    insert_message(connection, {++slot, 0}, message, true);
  }
  connection.execute("INSERT INTO conversation_metadata(id, updated_at) VALUES (1, ?1)",
                     legacy.modified.secs);
  connection.set_user_version(kConversationSchemaVersion);
}

void upgrade_from_one(sqlite::Connection& connection) {
  connection.exec(kUpgradeFromOne);
  connection.exec(kFillUpgradedColumns);
  connection.set_user_version(kConversationSchemaVersion);
}

void migrate(const HeldFolder& folder, sqlite::Connection& connection) {
  sqlite::Transaction transaction(connection);
  // Another opener may have migrated the file between the first read and the lock.
  switch (connection.user_version()) {
    case 0:
      import_legacy(folder, connection);
      break;
    case 1:
      upgrade_from_one(connection);
      break;
    case kConversationSchemaVersion:
      break;
    default:
      throw BotError(Kind::NewerConversation);
  }
  transaction.commit();
}

bool has_visible_text(std::string_view text) {
  return !core::text::trim(text).empty();
}

}  // namespace

[[noreturn]] void rethrow_conversation_error() {
  try {
    throw;
  } catch (const BotError&) {
    throw;
  } catch (const sqlite::Error& e) {
    throw BotError(Kind::ConversationDatabase, ipc::error_message(e));
  } catch (const core::json::Error& e) {
    throw BotError(Kind::UnreadableConversationFile, e.message());
  } catch (const NoFollowError& e) {
    if (e.kind() == NoFollowError::Kind::InvalidData) {
      throw BotError(Kind::UnreadableConversationFile, ipc::error_message(e));
    }
    throw BotError::folder_access(ipc::error_message(e));
  } catch (const std::filesystem::filesystem_error& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
}

std::optional<sqlite::Connection> open_conversation_store(const HeldFolder& folder, bool create) {
  try {
    if (!exists_in(folder, kConversationDatabase)) {
      if (!create && !exists_in(folder, kLegacyConversation)) return std::nullopt;
      create_store_file(folder);
    }
    sqlite::Connection connection = open_connection(folder);
    if (connection.user_version() != kConversationSchemaVersion) migrate(folder, connection);
    return connection;
  } catch (...) {
    rethrow_conversation_error();
  }
}

void insert_message(sqlite::Connection& connection, MessagePosition position,
                    const ChatMessage& message, bool ignore_duplicates) {
  const std::string body = core::json::to_string(message);
  const AccessRequest* request = message.request ? &*message.request : nullptr;
  const bool pending = request != nullptr && request->state == AccessState::Pending;
  const bool visible =
      message.author != Author::Error && (message.image || has_visible_text(message.text));
  std::optional<std::string> after_reply;
  if (request != nullptr) after_reply = request->after_reply;
  const std::string sql = std::string("INSERT ") + (ignore_duplicates ? "OR IGNORE" : "") +
                          " INTO messages(slot, placement, id, body, pending, visible, author,"
                          " stopped, after_reply, has_request)"
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
  // The body, megabytes for a long reply, is bound without a copy: it outlives the statement.
  connection.execute(sql, position.slot, position.placement, message.id, sqlite::UnownedText{body},
                     pending, visible, author_name(message.author), message.stopped, after_reply,
                     request != nullptr);
}

std::optional<MessagePosition> find_message_position(sqlite::Connection& connection,
                                                     std::string_view id) {
  sqlite::Statement find = connection.prepare("SELECT slot, placement FROM messages WHERE id = ?1");
  find.bind(1, id);
  if (!find.step()) return std::nullopt;
  return MessagePosition{find.int64(0), find.int64(1)};
}

int64_t next_slot(sqlite::Connection& connection) {
  return connection.query_int64("SELECT coalesce(max(slot), 0) + 1 FROM messages");
}

void touch_conversation(sqlite::Connection& connection) {
  connection.execute(
      "UPDATE conversation_metadata SET updated_at = max(updated_at, ?1) WHERE id = 1",
      core::fs::unix_secs_now().secs);
}

ChatMessage message_from_body(std::string_view body) {
  return core::json::from_str<ChatMessage>(body);
}

std::optional<core::fs::UnixSecs> conversation_updated_at(const HeldFolder& folder) {
  try {
    if (!exists_in(folder, kConversationDatabase)) return legacy_modified(folder);
    sqlite::Connection connection = open_connection(folder);
    const int64_t version = connection.user_version();
    if (version == 0) return legacy_modified(folder);
    if (version != 1 && version != kConversationSchemaVersion) {
      throw BotError(Kind::NewerConversation);
    }
    sqlite::Statement read =
        connection.prepare("SELECT updated_at FROM conversation_metadata WHERE id = 1");
    if (!read.step()) {
      throw BotError(Kind::ConversationDatabase, "the conversation has no metadata row");
    }
    return saturated_secs(read.int64(0));
  } catch (...) {
    rethrow_conversation_error();
  }
}

}  // namespace vesk::desktop::bots
