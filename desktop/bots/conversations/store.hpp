// A conversation's messages live in a SQLite file of its own, `conversation.sqlite3` in the
// conversation's folder (a bot thread's or a channel's), and go with the folder. Each message is
// kept whole as compact JSON with a few of its fields copied into columns, so that SQL filters
// and orders without reading the JSON. Messages are ordered by (slot, placement): a message
// added at the end takes the next slot with placement 0; one inserted beside another shares its
// slot and moves the later placements of that slot up.
//
// One connection per operation: each caller opens the store, does its work and closes it.
// Connections are opened without creating the file and without following links (a link on the
// path fails the open), and wait up to 5 s for another connection's lock. A file at an older
// schema is brought to the current one on its first opening, under the write lock; a legacy
// `conversation.json` (never changed by this code) is imported once, into a file that holds
// nothing yet.
//
// Every failure is a BotError: FolderAccess (files and folders), UnreadableConversationFile
// (JSON that does not read), ConversationDatabase (SQLite), NewerConversation (a file of a newer
// schema, never changed).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/fs/unix_secs.hpp"
#include "core/sqlite/connection.hpp"
#include "desktop/bots/conversations/records.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kConversationDatabase = "conversation.sqlite3";
inline constexpr std::string_view kLegacyConversation = "conversation.json";
inline constexpr int64_t kConversationSchemaVersion = 2;

struct MessagePosition {
  int64_t slot = 0;
  int64_t placement = 0;
  auto operator<=>(const MessagePosition&) const = default;
};

// The folder's store, open and at the current schema. Without `create` (readers), a folder that
// has neither the store nor a legacy file gives none and nothing is created; a legacy file alone
// is imported even then.
std::optional<core::sqlite::Connection> open_conversation_store(const HeldFolder& folder,
                                                                bool create);

// The row helpers work inside the caller's connection and throw SQLite's and the JSON codec's
// failures as they are; the caller turns them into BotErrors (rethrow_conversation_error).

// Inserts one row with the columns derived from the message. With `ignore_duplicates` a row whose
// id or position is taken is skipped; otherwise it fails.
void insert_message(core::sqlite::Connection& connection, MessagePosition position,
                    const ChatMessage& message, bool ignore_duplicates);
std::optional<MessagePosition> find_message_position(core::sqlite::Connection& connection,
                                                     std::string_view id);
// The slot of a message added at the end: one past the largest (1 when empty).
int64_t next_slot(core::sqlite::Connection& connection);
// Moves the conversation's change time to now; it never moves backwards.
void touch_conversation(core::sqlite::Connection& connection);
// A stored body read back as a message.
ChatMessage message_from_body(std::string_view body);

// The conversation's change time, read without bringing the file to the current schema: from the
// store, or from the legacy file's modification time when there is no store (yet); none when
// there is neither.
std::optional<core::fs::UnixSecs> conversation_updated_at(const HeldFolder& folder);

// Inside a catch block: throws the exception being handled as a BotError of its kind (SQLite,
// JSON, the no-follow layer, the file system); a BotError passes unchanged.
[[noreturn]] void rethrow_conversation_error();

}  // namespace vesk::desktop::bots
