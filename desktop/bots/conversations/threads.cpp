#include "desktop/bots/conversations/threads.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/error/whole_text.hpp"
#include "core/files/text.hpp"
#include "core/json/uuid.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/conversations/message_preview.hpp"
#include "desktop/bots/conversations/store.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/rules.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/log/log.hpp"
#include "desktop/orchestration/work_origin.hpp"

namespace vesk::desktop::bots {
namespace {

using core::fs::UnixSecs;

constexpr size_t kFirstLineTitle = 40;

[[noreturn]] void folder_failure(const std::exception& e) {
  throw BotError::folder_access(ipc::error_message(e));
}

void check_title_length(std::string_view title) {
  if (core::files::scalar_count(title) > kThreadTitleLimit) {
    throw BotError(BotError::Kind::ThreadTitleTooLong);
  }
}

// The folder's last change, when it can be read.
std::optional<UnixSecs> folder_modified(const HeldFolder& folder) {
  struct stat info {};
  if (::fstat(folder.fd(), &info) != 0 || info.st_mtim.tv_sec < 0) return std::nullopt;
  return UnixSecs{static_cast<uint32_t>(std::min<int64_t>(info.st_mtim.tv_sec, UINT32_MAX))};
}

std::optional<HeldFolder> open_threads(const HeldFolder& bot) {
  try {
    return open_held_subdir(bot, kThreadsFolder);
  } catch (const NoFollowError&) {
    return std::nullopt;
  }
}

}  // namespace

bool is_plain_thread_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool is_thread_id(std::string_view id) {
  return is_plain_thread_id(id) || orchestration::is_auto_conversation_id(id);
}

std::string new_thread_id() {
  std::string id = core::json::Uuid::v4().to_string();
  std::erase(id, '-');
  return id;
}

std::string thread_chat_key(std::string_view bot, std::string_view thread) {
  return "bot:" + std::string(bot) + ":" + std::string(thread);
}

HeldFolder existing_thread_folder(const HeldFolder& bot, std::string_view id) {
  if (!is_thread_id(id)) throw BotError(BotError::Kind::ThreadNotFound);
  try {
    HeldFolder thread = open_held_subdir(open_held_subdir(bot, kThreadsFolder), id);
    if (entry_kind_no_follow(thread, kThreadJson) != EntryKind::File) {
      throw BotError(BotError::Kind::ThreadNotFound);
    }
    return thread;
  } catch (const NoFollowError&) {
    throw BotError(BotError::Kind::ThreadNotFound);
  }
}

HeldFolder existing_thread_folder(const std::filesystem::path& bot, std::string_view id) {
  std::optional<HeldFolder> held;
  try {
    held = open_held_root(bot);
  } catch (const NoFollowError&) {
    throw BotError(BotError::Kind::ThreadNotFound);
  }
  return existing_thread_folder(*held, id);
}

std::optional<ThreadMeta> read_thread_json(const HeldFolder& thread) {
  try {
    return core::json::from_str<ThreadMeta>(read_text_no_follow(thread, kThreadJson, kWholeFile));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void write_thread_json(const HeldFolder& thread, const ThreadMeta& meta) {
  try {
    replace_file_no_follow(thread, kThreadJson, core::json::to_string_pretty(meta));
  } catch (const std::exception& e) {
    folder_failure(e);
  }
}

std::optional<ThreadSummary> read_thread_summary(const HeldFolder& thread, std::string_view id) {
  const std::optional<ThreadMeta> meta = read_thread_json(thread);
  if (!meta) return std::nullopt;
  const std::optional<UnixSecs> modified = folder_modified(thread);
  UnixSecs last = meta->created_at;
  try {
    last = conversation_updated_at(thread).value_or(meta->created_at);
  } catch (const std::exception& e) {
    log::warn(kBotThreadLog, "thread " + std::string(id) +
                                 ": could not read its last activity: " + core::error_message(e));
    last = modified.value_or(meta->created_at);
  }
  UnixSecs updated = std::max(last, meta->created_at);
  if (modified) updated = std::max(updated, *modified);
  return ThreadSummary{std::string(id), meta->title, meta->created_at, updated};
}

ThreadSummary create_thread_folder(const HeldFolder& bot, std::string_view id,
                                   std::string_view title) {
  check_title_length(title);
  std::optional<HeldFolder> thread;
  try {
    thread = create_new_held_subdir(create_held_subdir(bot, kThreadsFolder), id);
  } catch (const std::exception& e) {
    folder_failure(e);
  }
  if (!thread) throw BotError::folder_access(std::strerror(EEXIST));
  const UnixSecs now = core::fs::unix_secs_now();
  write_thread_json(*thread, ThreadMeta{std::string(title), now});
  return ThreadSummary{std::string(id), std::string(title), now, now};
}

ThreadSummary create_thread(const HeldFolder& bot) {
  return create_thread_folder(bot, new_thread_id(), "");
}

ThreadSummary create_auto_thread(const HeldFolder& bot, std::string_view suffix,
                                 std::string_view title) {
  const std::string id = "auto-" + std::string(suffix);
  if (!orchestration::is_auto_conversation_id(id)) throw BotError(BotError::Kind::ThreadNotFound);
  return create_thread_folder(bot, id, title);
}

ThreadSummary rename_thread(const HeldFolder& bot, std::string_view id, std::string_view title) {
  const std::string_view trimmed = core::text::trim(title);
  check_name_characters(trimmed);
  check_title_length(trimmed);
  const HeldFolder thread = existing_thread_folder(bot, id);
  std::optional<ThreadMeta> meta = read_thread_json(thread);
  if (!meta) throw BotError(BotError::Kind::ThreadNotFound);
  meta->title = std::string(trimmed);
  write_thread_json(thread, *meta);
  std::optional<ThreadSummary> summary = read_thread_summary(thread, id);
  if (!summary) throw BotError(BotError::Kind::ThreadNotFound);
  return std::move(*summary);
}

void delete_thread(const HeldFolder& bot, std::string_view id) {
  existing_thread_folder(bot, id);
  try {
    remove_tree_no_follow(open_held_subdir(bot, kThreadsFolder), id);
  } catch (const std::exception& e) {
    folder_failure(e);
  }
}

std::vector<std::string> list_thread_ids(const HeldFolder& bot) {
  std::vector<std::string> ids;
  const std::optional<HeldFolder> threads = open_threads(bot);
  if (!threads) return ids;
  try {
    for (HeldEntry& entry : list_held_entries(*threads, SIZE_MAX)) {
      if (entry.kind == EntryKind::Folder && is_thread_id(entry.name)) {
        ids.push_back(std::move(entry.name));
      }
    }
  } catch (const NoFollowError&) {
  }
  return ids;
}

std::vector<ThreadSummary> list_threads(const HeldFolder& bot) {
  std::vector<ThreadSummary> listed;
  for (const std::string& id : list_thread_ids(bot)) {
    try {
      if (auto summary = read_thread_summary(existing_thread_folder(bot, id), id)) {
        listed.push_back(std::move(*summary));
      }
    } catch (const BotError&) {
    }
  }
  if (listed.empty()) listed.push_back(create_thread(bot));
  std::stable_sort(listed.begin(), listed.end(),
                   [](const ThreadSummary& a, const ThreadSummary& b) {
                     if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
                     return a.created_at > b.created_at;
                   });
  return listed;
}

std::string default_thread_id(const HeldFolder& bot) {
  return list_threads(bot).front().id;
}

std::string title_from_first_message(std::string_view text) {
  std::string_view line;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view candidate = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (candidate.ends_with('\r')) candidate.remove_suffix(1);
    if (!core::text::trim(candidate).empty()) {
      line = candidate;
      break;
    }
  }
  const std::string collapsed = collapse_white_space(line);
  if (core::files::scalar_count(collapsed) <= kFirstLineTitle) return collapsed;
  // A title cut after a space ends in the word before it.
  return std::string(core::text::trim_end(core::files::first_scalars(collapsed, kFirstLineTitle))) +
         "…";
}

bool title_thread_if_untitled(const HeldFolder& thread, std::string_view source_text) {
  std::optional<ThreadMeta> meta = read_thread_json(thread);
  if (!meta || !meta->title.empty()) return false;
  std::string title = title_from_first_message(source_text);
  if (title.empty()) return false;
  meta->title = std::move(title);
  write_thread_json(thread, *meta);
  return true;
}

}  // namespace vesk::desktop::bots
