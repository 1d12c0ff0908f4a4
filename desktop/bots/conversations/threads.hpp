// A bot's threads: separate conversations, each a folder `threads/<id>` of the bot's folder that
// is a thread only while it holds a regular `thread.json` {"title", "createdAt"}. Thread ids are
// 32 lowercase hexadecimal digits, or "auto-" and 32 of them for a trigger execution's thread;
// an id is checked before it is joined to anything, so it never leads out of `threads`. Every
// file is reached through the no-follow layer. Failures are BotError; all of it is blocking file
// work and takes no lock of its own (the chat holds its locks around changes).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/unix_secs.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kBotThreadLog = "vesk_ide_lib::bots::bot_thread";
inline constexpr std::string_view kThreadsFolder = "threads";
inline constexpr std::string_view kThreadJson = "thread.json";
inline constexpr size_t kThreadTitleLimit = 60;

struct ThreadSummary {
  std::string id;
  std::string title;
  core::fs::UnixSecs created_at;
  core::fs::UnixSecs updated_at;
  bool operator==(const ThreadSummary&) const = default;
};
// clang-format off
VESK_JSON_RECORD(ThreadSummary, .module("vesk_ide_lib::bots::bot_thread")
    .doc(" A thread as the screen lists it. Times are Unix seconds; `title` is empty until it has one.")
    .fields(VESK_FIELD(id), VESK_FIELD(title), VESK_FIELD(created_at), VESK_FIELD(updated_at)))
// clang-format on

// The content of `thread.json`; both keys may be missing when read.
struct ThreadMeta {
  std::string title;
  core::fs::UnixSecs created_at;
};
// clang-format off
VESK_JSON_RECORD(ThreadMeta, .module("vesk_ide_lib::bots::bot_thread")
    .fields(VESK_FIELD(title).defaulted(), VESK_FIELD(created_at).defaulted()))
// clang-format on

bool is_plain_thread_id(std::string_view id);
// A plain id or an automatic one.
bool is_thread_id(std::string_view id);
// A new plain id: a random version-4 UUID as 32 lowercase hexadecimal digits.
std::string new_thread_id();

// "bot:<bot>:<thread>", the label a thread's events and commands carry.
std::string thread_chat_key(std::string_view bot, std::string_view thread);

// The thread's folder, held from the bot's folder. ThreadNotFound when the id has neither form or
// the folder holds no regular `thread.json`; a link on the way is not followed.
HeldFolder existing_thread_folder(const HeldFolder& bot, std::string_view id);
// The same from the bot's folder path (as `existing_bot_folder` answers it).
HeldFolder existing_thread_folder(const std::filesystem::path& bot, std::string_view id);

// The thread's `thread.json`, or none when it cannot be read or parsed.
std::optional<ThreadMeta> read_thread_json(const HeldFolder& thread);
// Writes `thread.json` whole (FolderAccess on failure).
void write_thread_json(const HeldFolder& thread, const ThreadMeta& meta);

// The summary of a thread folder, or none when its `thread.json` does not read.
std::optional<ThreadSummary> read_thread_summary(const HeldFolder& thread, std::string_view id);

// A new thread with the given id and title (at most 60 characters, ThreadTitleTooLong); the
// folder must be new (FolderAccess otherwise).
ThreadSummary create_thread_folder(const HeldFolder& bot, std::string_view id,
                                   std::string_view title);
ThreadSummary create_thread(const HeldFolder& bot);
// A trigger execution's thread "auto-<suffix>"; ThreadNotFound when that is no automatic id.
ThreadSummary create_auto_thread(const HeldFolder& bot, std::string_view suffix,
                                 std::string_view title);
// Sets the trimmed title (blank clears it; one with a hidden character is refused, as names are)
// and answers the new summary.
ThreadSummary rename_thread(const HeldFolder& bot, std::string_view id, std::string_view title);
// Removes the thread's folder with everything in it.
void delete_thread(const HeldFolder& bot, std::string_view id);
// The ids of the thread folders of the bot, in the file system's order (their `thread.json` is
// not looked at). A missing or unreadable `threads` folder gives none.
std::vector<std::string> list_thread_ids(const HeldFolder& bot);
// Every thread, most recently active first (then the later created; else folder order). A bot
// without threads gets a first, untitled one, so the list is never empty.
std::vector<ThreadSummary> list_threads(const HeldFolder& bot);
// The first listed thread's id.
std::string default_thread_id(const HeldFolder& bot);

// The title a thread takes from its first message: the first non-blank line with its white-space
// runs made one space, cut to 40 characters (the cut end trimmed) and "…".
std::string title_from_first_message(std::string_view text);
// Writes that title when the thread's title is still empty and the title is not; answers whether
// it did. A thread that cannot be read is left alone.
bool title_thread_if_untitled(const HeldFolder& thread, std::string_view source_text);

}  // namespace vesk::desktop::bots
