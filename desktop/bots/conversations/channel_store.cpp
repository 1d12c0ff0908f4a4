#include "desktop/bots/conversations/channel_store.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <unordered_set>

#include "core/error/whole_text.hpp"
#include "core/files/text.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/rules.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;

constexpr size_t kChannelNameLimit = 40;

[[noreturn]] void folder_failure(const std::exception& e) {
  throw BotError::folder_access(ipc::error_message(e));
}

// The channels folder held, or none when it does not exist.
std::optional<HeldFolder> open_channels(const fs::path& channels) {
  try {
    return open_held_root(channels);
  } catch (const NoFollowError& e) {
    if (e.kind() == NoFollowError::Kind::NotFound) return std::nullopt;
    folder_failure(e);
  }
}

// The trimmed name: 1 to 40 characters with a letter or digit whose id is not empty (an id
// needs an ASCII letter or digit, which is a letter or digit too).
std::string check_channel_name(std::string_view name) {
  const std::string_view trimmed = core::text::trim(name);
  check_name_characters(trimmed);
  const size_t count = core::files::scalar_count(trimmed);
  if (count < 1 || count > kChannelNameLimit || bot_slug(trimmed).empty()) {
    throw BotError(BotError::Kind::InvalidChannelName);
  }
  return std::string(trimmed);
}

}  // namespace

ChannelSettings load_channel_file(const HeldFolder& folder) {
  std::string text;
  try {
    text = read_text_no_follow(folder, kChannelJson, kWholeFile);
  } catch (const NoFollowError& e) {
    folder_failure(e);
  }
  try {
    return core::json::from_str<ChannelSettings>(text);
  } catch (const core::json::Error& e) {
    folder_failure(e);
  }
}

void write_channel_file(const HeldFolder& folder, const ChannelSettings& settings) {
  try {
    replace_file_no_follow(folder, kChannelJson, core::json::to_string_pretty(settings));
  } catch (const NoFollowError& e) {
    folder_failure(e);
  }
}

ChannelFolder read_channel(const fs::path& channels, std::string_view id) {
  if (!is_bot_id(id)) throw BotError(BotError::Kind::ChannelNotFound);
  std::optional<HeldFolder> folder;
  try {
    const auto root = open_channels(channels);
    if (!root) throw BotError(BotError::Kind::ChannelNotFound);
    folder = open_held_subdir(*root, id);
    if (entry_kind_no_follow(*folder, kChannelJson) != EntryKind::File) {
      throw BotError(BotError::Kind::ChannelNotFound);
    }
  } catch (const NoFollowError&) {
    throw BotError(BotError::Kind::ChannelNotFound);
  }
  ChannelSettings settings = load_channel_file(*folder);
  return ChannelFolder{std::move(*folder), std::move(settings)};
}

size_t remove_member_from_channels(const fs::path& channels, std::string_view bot) {
  size_t changed = 0;
  for (const ChannelSummary& summary : list_channels(channels)) {
    if (std::find(summary.members.begin(), summary.members.end(), bot) == summary.members.end()) {
      continue;
    }
    try {
      ChannelFolder channel = read_channel(channels, summary.id);
      std::erase(channel.settings.members, std::string(bot));
      write_channel_file(channel.folder, channel.settings);
      ++changed;
    } catch (const std::exception& e) {
      log::warn(kChannelLog, "could not take bot " + std::string(bot) + " out of channel " +
                                 summary.id + ": " + core::error_message(e));
    }
  }
  return changed;
}

std::vector<ChannelSummary> list_channels(const fs::path& channels) {
  const auto root = open_channels(channels);
  if (!root) return {};
  std::vector<HeldEntry> entries;
  try {
    entries = list_held_entries(*root, SIZE_MAX);
  } catch (const NoFollowError& e) {
    folder_failure(e);
  }
  std::vector<ChannelSummary> out;
  for (const HeldEntry& entry : entries) {
    if (!core::fs::is_valid_utf8(entry.name) || entry.kind != EntryKind::Folder) continue;
    try {
      const HeldFolder folder = open_held_subdir(*root, entry.name);
      if (!entry_kind_no_follow(folder, kChannelJson)) continue;
      ChannelSettings settings = load_channel_file(folder);
      out.push_back({entry.name, std::move(settings.name), std::move(settings.members)});
    } catch (const std::exception& e) {
      log::warn(kChannelLog,
                "channel " + entry.name + " is left out of the list: " + core::error_message(e));
    }
  }
  std::sort(out.begin(), out.end(), [](const ChannelSummary& a, const ChannelSummary& b) {
    return std::tie(a.name, a.id) < std::tie(b.name, b.id);
  });
  return out;
}

std::vector<std::string> resolve_channel_members(const fs::path& bots_root,
                                                 const std::vector<std::string>& ids) {
  std::vector<std::string> kept;
  std::unordered_set<std::string_view> taken;
  for (const std::string& id : ids) {
    existing_bot_folder(bots_root, id);
    if (taken.insert(id).second) kept.push_back(id);
  }
  return kept;
}

ChannelSummary create_channel(const fs::path& channels, const fs::path& bots_root,
                              const NewChannel& channel) {
  std::string name = check_channel_name(channel.name);
  const std::string id = bot_slug(name);
  std::vector<std::string> members = resolve_channel_members(bots_root, channel.members);
  std::optional<HeldFolder> root;
  std::optional<HeldFolder> folder;
  try {
    fs::create_directories(channels.parent_path());
    root = create_held_subdir(open_held_root(channels.parent_path()), channels.filename().string());
    folder = create_new_held_subdir(*root, id);
  } catch (const std::exception& e) {
    folder_failure(e);
  }
  if (!folder) throw BotError(BotError::Kind::ChannelNameTaken);
  ChannelSettings settings{std::move(name), std::move(members)};
  try {
    write_channel_file(*folder, settings);
  } catch (const BotError&) {
    try {
      remove_tree_no_follow(*root, id);
    } catch (const NoFollowError& e) {
      log::warn(kChannelLog,
                "the folder of the unsaved channel " + id + " stays: " + core::error_message(e));
    }
    throw;
  }
  return ChannelSummary{id, std::move(settings.name), std::move(settings.members)};
}

ChannelSummary update_channel_members(const fs::path& channels, const fs::path& bots_root,
                                      std::string_view id,
                                      const std::vector<std::string>& members) {
  ChannelFolder channel = read_channel(channels, id);
  channel.settings.members = resolve_channel_members(bots_root, members);
  write_channel_file(channel.folder, channel.settings);
  return ChannelSummary{std::string(id), std::move(channel.settings.name),
                        std::move(channel.settings.members)};
}

void delete_channel(const fs::path& channels, std::string_view id) {
  read_channel(channels, id);
  try {
    remove_tree_no_follow(open_held_root(channels), id);
  } catch (const NoFollowError& e) {
    folder_failure(e);
  }
}

}  // namespace vesk::desktop::bots
