#include "desktop/bots/registry/folder.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/rules.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {
namespace {

using Kind = NoFollowError::Kind;

bool means_no_bot(const NoFollowError& e) {
  return e.kind() == Kind::NotFound || e.kind() == Kind::LinkMet || e.kind() == Kind::InvalidInput;
}

// A held bots root, or none when it does not exist.
std::optional<HeldFolder> open_root(const std::filesystem::path& root) {
  try {
    return open_held_root(root);
  } catch (const NoFollowError& e) {
    if (e.kind() == Kind::NotFound) return std::nullopt;
    throw BotError::folder_access(ipc::error_message(e));
  }
}

}  // namespace

HeldFolder open_bot_folder(const std::filesystem::path& root, std::string_view id) {
  if (!is_bot_id(id)) throw BotError(BotError::Kind::BotNotFound);
  std::optional<HeldFolder> held = open_root(root);
  if (!held) throw BotError(BotError::Kind::BotNotFound);
  try {
    HeldFolder folder = open_held_subdir(*held, id);
    if (entry_kind_no_follow(folder, kBotJson) != EntryKind::File) {
      throw BotError(BotError::Kind::BotNotFound);
    }
    return folder;
  } catch (const NoFollowError& e) {
    if (means_no_bot(e)) throw BotError(BotError::Kind::BotNotFound);
    throw BotError::folder_access(ipc::error_message(e));
  }
}

std::filesystem::path existing_bot_folder(const std::filesystem::path& root, std::string_view id) {
  return open_bot_folder(root, id).path();
}

BotSettings read_bot_json_in(const HeldFolder& folder) {
  const std::string text = read_text_no_follow(folder, kBotJson, kWholeFile);
  return parse_bot_json(text);
}

void write_bot_json(const HeldFolder& folder, const BotSettings& settings) {
  replace_file_no_follow(folder, kBotJson, bot_json_text(settings));
}

std::string read_bot_instructions(const HeldFolder& folder) {
  return read_text_no_follow(folder, kInstructionsFile, kWholeFile);
}

std::vector<BotSummary> list_bots(const std::filesystem::path& root) {
  std::optional<HeldFolder> held = open_root(root);
  if (!held) return {};
  std::vector<HeldEntry> entries;
  try {
    entries = list_held_entries(*held, SIZE_MAX);
  } catch (const NoFollowError& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
  std::vector<BotSummary> bots;
  for (const HeldEntry& entry : entries) {
    // A link is never followed, so a linked folder is no bot and is not listed.
    if (entry.kind != EntryKind::Folder || !is_bot_id(entry.name)) continue;
    try {
      const HeldFolder folder = open_held_subdir(*held, entry.name);
      bots.push_back(bot_summary(entry.name, read_bot_json_in(folder)));
    } catch (const std::exception& e) {
      log::warn(kBotFolderLog,
                "bot " + entry.name + " is left out of the list: " + ipc::error_message(e));
    }
  }
  std::sort(bots.begin(), bots.end(), [](const BotSummary& a, const BotSummary& b) {
    return a.name != b.name ? a.name < b.name : a.id < b.id;
  });
  return bots;
}

BotDetail read_bot_detail(const std::filesystem::path& root, std::string_view id) {
  const HeldFolder folder = open_bot_folder(root, id);
  BotSettings settings;
  std::string instructions;
  try {
    settings = read_bot_json_in(folder);
    instructions = read_bot_instructions(folder);
  } catch (const std::exception& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
  const BotSummary summary = bot_summary(id, settings);
  return BotDetail{summary.id,    summary.name,           settings.title,
                   summary.color, summary.provider,       summary.model,
                   instructions,  folder.path().string(), summary.team};
}

void delete_bot_folder(const std::filesystem::path& root, std::string_view id) {
  open_bot_folder(root, id);
  try {
    remove_tree_no_follow(open_held_root(root), id);
  } catch (const NoFollowError& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
}

}  // namespace vesk::desktop::bots
