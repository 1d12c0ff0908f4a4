#include "desktop/bots/activity_commands.hpp"

#include <algorithm>

#include "desktop/bots/activity_store.hpp"
#include "desktop/bots/bot_error.hpp"
#include "desktop/bots/bot_folder.hpp"
#include "desktop/bots/bot_threads.hpp"
#include "desktop/bots/bots_root.hpp"

namespace vesk::desktop::bots {

namespace {

struct ThreadKey {
  std::string bot;
  std::string thread;
};

// "bot:<bot>:<thread>" with two non-empty parts free of ":"; channels answer none for now.
std::optional<ThreadKey> thread_key_of(std::string_view key, bool& channel) {
  channel = false;
  constexpr std::string_view kBot = "bot:";
  constexpr std::string_view kChannel = "channel:";
  if (key.starts_with(kBot)) {
    const std::string_view rest = key.substr(kBot.size());
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view thread = rest.substr(colon + 1);
    if (thread.empty() || thread.find(':') != std::string_view::npos) return std::nullopt;
    return ThreadKey{std::string(rest.substr(0, colon)), std::string(thread)};
  }
  if (key.starts_with(kChannel)) {
    const std::string_view id = key.substr(kChannel.size());
    channel = !id.empty() && id.find(':') == std::string_view::npos;
  }
  return std::nullopt;
}

}  // namespace

ActivitySnapshot conversation_activity(const std::filesystem::path& root,
                                       const std::string& conversation,
                                       std::optional<uint32_t> after,
                                       const std::vector<std::string>& reply_ids) {
  if (reply_ids.size() > kActivityQueryReplies ||
      std::any_of(reply_ids.begin(), reply_ids.end(),
                  [](const std::string& id) { return id.size() > kActivityQueryIdBytes; })) {
    throw ipc::AppError(ipc::IpcErrorKind::ChangeRefused, "Invalid bot activity query");
  }
  bool channel = false;
  const std::optional<ThreadKey> key = thread_key_of(conversation, channel);
  // Channels keep no conversations in this build yet, so no channel id names one.
  if (channel) throw BotError(BotError::Kind::ChannelNotFound);
  if (!key) throw ipc::AppError(ipc::IpcErrorKind::ChangeRefused, "Unknown conversation");
  const HeldFolder thread =
      existing_thread_folder(existing_bot_folder(root, key->bot), key->thread);
  try {
    return read_activity_snapshot(thread.path(), after, reply_ids);
  } catch (const std::exception& e) {
    throw BotError(BotError::Kind::ConversationDatabase, e.what());
  }
}

void register_activity_commands(ipc::CommandTable& table) {
  table.add("bots_activity", {"root", "conversation", "after", "reply_ids"}, "",
            [](ipc::State<BotsRoot> root, std::string conversation, std::optional<uint32_t> after,
               std::vector<std::string> reply_ids) {
              return conversation_activity(root->path, conversation, after, reply_ids);
            });
}

}  // namespace vesk::desktop::bots
