#include "desktop/bots/registry/creation.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "core/fs/private_folder.hpp"
#include "core/json/uuid.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/rules.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr int kMostSuffix = 999;

// The bots root, created 0700 with its missing parents, and held.
HeldFolder prepare_root(const std::filesystem::path& root) {
  try {
    core::fs::create_private_folders(root);
    return open_held_root(root);
  } catch (const std::system_error& e) {
    throw BotError::folder_access(ipc::error_message(e));
  } catch (const NoFollowError& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
}

// ".new-bot-" and 6 random ASCII letters or digits: never a bot id, so never listed.
std::string temporary_folder_name() {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  const core::json::Uuid random = core::json::Uuid::v4();
  std::string name = ".new-bot-";
  for (size_t i = 0; i < 6; ++i) name.push_back(kAlphabet[random.bytes[i] % kAlphabet.size()]);
  return name;
}

// Removes what a failed creation made; a failure here leaves the folder to its next removal.
void remove_quietly(const HeldFolder& root, const std::string& name) {
  try {
    remove_tree_no_follow(root, name);
  } catch (const NoFollowError&) {
  }
}

// Writes the file where the folder has no entry of that name. A file that appeared meanwhile is
// kept: CreateNew never replaces one.
void fill_missing_file(const HeldFolder& folder, std::string_view name, std::string_view bytes) {
  if (entry_kind_no_follow(folder, name)) return;
  try {
    write_file_no_follow(folder, name, bytes, WriteMode::CreateNew);
  } catch (const NoFollowError& e) {
    if (e.kind() != NoFollowError::Kind::AlreadyExists) throw;
  }
}

BotSummary existing_requested_bot(const std::filesystem::path& root, const std::string& name) {
  const HeldFolder folder = open_bot_folder(root, name);
  try {
    return bot_summary(name, read_bot_json_in(folder));
  } catch (const std::exception& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
}

}  // namespace

BotSettings default_bot_settings() {
  return BotSettings{};
}

HeldFolder ensure_bot_folder(const std::filesystem::path& root, std::string_view id) {
  if (!is_bot_id(id)) throw BotError::folder_access("invalid bot id");
  const HeldFolder held = prepare_root(root);
  try {
    const HeldFolder folder = create_held_subdir(held, id);
    fill_missing_file(folder, kInstructionsFile, kDefaultBotInstructions);
    // The record goes last: the folder is a bot once it is there.
    fill_missing_file(folder, kBotJson, bot_json_text(default_bot_settings()));
  } catch (const NoFollowError& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
  return open_bot_folder(root, id);
}

HeldFolder fill_in_bot_folder(const std::filesystem::path& root, std::string_view id) {
  HeldFolder folder = open_bot_folder(root, id);
  try {
    fill_missing_file(folder, kInstructionsFile, kDefaultBotInstructions);
  } catch (const NoFollowError& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
  return folder;
}

BotSettings validate_new_bot(const NewBot& bot) {
  BotSettings record;
  record.name = check_bot_name(bot.name);
  check_colour(bot.color);
  check_provider(bot.provider);
  check_instructions(bot.instructions);
  // Stored untrimmed: white space around them may not take them past what is read back.
  if (bot.instructions.size() > kInstructionsByteLimit) {
    throw BotError(BotError::Kind::InvalidInstructions);
  }
  record.team = check_team_name(bot.team.value_or(""));
  record.model = check_model_name(bot.model.value_or(""));
  record.color = bot.color;
  record.provider = bot.provider;
  return record;
}

void write_new_bot_files(const HeldFolder& folder, const BotSettings& record,
                         std::string_view instructions) {
  replace_file_no_follow(folder, kInstructionsFile, instructions);
  // The record goes last: the folder is a bot once it is there.
  write_bot_json(folder, record);
}

BotSummary create_bot_folder(const std::filesystem::path& root, const NewBot& bot,
                             NewBotPolicy& policy) {
  const BotSettings record = validate_new_bot(bot);
  const std::string slug = bot_slug(record.name);
  const HeldFolder held = prepare_root(root);
  std::optional<HeldFolder> folder;
  std::string id;
  try {
    for (int n = 1; n <= kMostSuffix && !folder; ++n) {
      id = n == 1 ? slug : slug + "-" + std::to_string(n);
      folder = create_new_held_subdir(held, id);
    }
  } catch (const NoFollowError& e) {
    // The new folder was swapped for something else before it was opened: it is left alone.
    throw BotError::folder_access(ipc::error_message(e));
  }
  if (!folder) throw BotError::folder_access("no free folder name for this bot");
  try {
    policy.reset(id);
  } catch (const std::exception& e) {
    remove_quietly(held, id);
    throw BotError::folder_access(ipc::error_message(e));
  }
  try {
    write_new_bot_files(*folder, record, bot.instructions);
  } catch (const std::exception& e) {
    remove_quietly(held, id);
    policy.remove(id);
    throw BotError::folder_access(ipc::error_message(e));
  }
  return bot_summary(id, record);
}

BotSummary create_requested_bot(const std::filesystem::path& root, std::string_view request_id,
                                const NewBot& bot, NewBotPolicy& policy) {
  core::json::Uuid uuid;
  std::string failure;
  if (!core::json::Uuid::parse(request_id, uuid, failure)) {
    throw BotError(BotError::Kind::AccessRequestNotFound);
  }
  const std::string id = "requested-" + uuid.to_string();
  const BotSettings record = validate_new_bot(bot);
  const HeldFolder held = prepare_root(root);
  try {
    if (entry_kind_no_follow(held, id)) return existing_requested_bot(root, id);
  } catch (const NoFollowError& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
  try {
    policy.reset(id);
  } catch (const std::exception& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
  std::string temporary;
  try {
    std::optional<HeldFolder> folder;
    while (!folder) {
      temporary = temporary_folder_name();
      folder = create_new_held_subdir(held, temporary);
    }
    write_new_bot_files(*folder, record, bot.instructions);
  } catch (const std::exception& e) {
    if (!temporary.empty()) remove_quietly(held, temporary);
    policy.remove(id);
    throw BotError::folder_access(ipc::error_message(e));
  }
  // Moved into place whole, never over an entry that appeared meanwhile.
  if (::renameat2(held.fd(), temporary.c_str(), held.fd(), id.c_str(), RENAME_NOREPLACE) != 0) {
    const int code = errno;
    remove_quietly(held, temporary);
    // A concurrent approval of the same request made the bot first: that one is the answer, and
    // its policy entry stays.
    if (code == EEXIST) return existing_requested_bot(root, id);
    policy.remove(id);
    throw BotError::folder_access((held.path() / id).string() + ": " + std::strerror(code));
  }
  return bot_summary(id, record);
}

}  // namespace vesk::desktop::bots
