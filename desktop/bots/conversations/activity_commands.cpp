#include "desktop/bots/conversations/activity_commands.hpp"

#include <algorithm>

#include "desktop/bots/conversations/activity_store.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/registry/conversation_key.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {

ActivitySnapshot conversation_activity(const std::filesystem::path& root,
                                       const std::string& conversation,
                                       std::optional<uint32_t> after,
                                       const std::vector<std::string>& reply_ids,
                                       ChannelActivity* channels) {
  if (reply_ids.size() > kActivityQueryReplies ||
      std::any_of(reply_ids.begin(), reply_ids.end(),
                  [](const std::string& id) { return id.size() > kActivityQueryIdBytes; })) {
    throw ipc::AppError(ipc::IpcErrorKind::ChangeRefused, "Invalid bot activity query");
  }
  const std::optional<ConversationKey> key = parse_conversation_key(conversation);
  if (!key) throw ipc::AppError(ipc::IpcErrorKind::ChangeRefused, "Unknown conversation");
  if (const auto* channel = std::get_if<ChannelConversation>(&*key)) {
    if (channels == nullptr) throw BotError(BotError::Kind::ChannelNotFound);
    return channels->channel_activity_snapshot(channel->channel, after, reply_ids);
  }
  const auto& bot = std::get<ThreadConversation>(*key);
  const HeldFolder thread = existing_thread_folder(existing_bot_folder(root, bot.bot), bot.thread);
  try {
    return read_activity_snapshot(thread.path(), after, reply_ids);
  } catch (const std::exception& e) {
    throw BotError(BotError::Kind::ConversationDatabase, ipc::error_message(e));
  }
}

void register_activity_commands(ipc::CommandTable& table) {
  table.add("bots_activity", {"root", "app", "conversation", "after", "reply_ids"}, "",
            [](ipc::State<BotsRoot> root, ipc::AppHandle& app, std::string conversation,
               std::optional<uint32_t> after, std::vector<std::string> reply_ids) {
              const auto channels = app.states().get<ChannelActivity>();
              return conversation_activity(root->path, conversation, after, reply_ids,
                                           channels.get());
            });
}

}  // namespace vesk::desktop::bots
