#include "desktop/bots/registry/deletion.hpp"

#include <exception>
#include <string>

#include "core/error/whole_text.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kDeletionLog = "vesk_ide_lib::bots::bots_commands";

}  // namespace

bool is_answer_of_bot(std::string_view key, std::string_view bot_id) {
  return key.size() > bot_id.size() && key.starts_with(bot_id) && key[bot_id.size()] == ':';
}

bool delete_bot_everywhere(const std::filesystem::path& root, std::string_view bot_id,
                           const BotDeletionParts& parts) {
  const auto remove_folder = [&] { delete_bot_folder(root, bot_id); };
  if (parts.answering != nullptr) {
    parts.answering->without_answers(bot_id, remove_folder);
    parts.answering->forget_bot(bot_id);
  } else {
    remove_folder();
  }
  // A channel that still listed the id would answer with whatever bot next takes it.
  if (parts.channels != nullptr) {
    try {
      parts.channels->leave_channels(bot_id);
    } catch (const std::exception& error) {
      log::warn(kDeletionLog, "could not take bot " + std::string(bot_id) +
                                  " out of its channels: " + core::error_message(error));
    }
  }
  if (parts.stop_commands) parts.stop_commands(bot_id);
  if (!parts.remove_team_members) return false;
  try {
    return parts.remove_team_members(bot_id) > 0;
  } catch (const std::exception& error) {
    log::warn(kDeletionLog, "could not remove bot " + std::string(bot_id) +
                                " from the team: " + core::error_message(error));
    return false;
  }
}

}  // namespace vesk::desktop::bots
