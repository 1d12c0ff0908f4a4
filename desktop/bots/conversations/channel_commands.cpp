#include "desktop/bots/conversations/channel_commands.hpp"

#include <memory>
#include <string>
#include <vector>

#include "desktop/bots/conversations/activity_event.hpp"
#include "desktop/bots/conversations/channel_chat.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/registry/root.hpp"

namespace vesk::desktop::bots {

using ipc::State;

void register_channel_commands(ipc::CommandTable& table) {
  table.add("channels_list", {"chat"}, " Every channel, sorted by name.",
            [](State<ChannelChat> chat) { return list_channels(chat->channels()); });
  table.add("channels_create", {"chat", "channel"}, " Makes a channel of the name and members.",
            [](State<ChannelChat> chat, NewChannel channel) {
              return create_channel(chat->channels(), chat->bots_root(), channel);
            });
  table.add("channels_delete", {"chat", "id"},
            " Deletes the channel with its conversation, unless it is answering.",
            [](State<ChannelChat> chat, std::string id) { chat->delete_channel_when_idle(id); });
  table.add("channels_update_members", {"chat", "id", "members"}, " Sets the channel's members.",
            [](State<ChannelChat> chat, std::string id, std::vector<std::string> members) {
              return update_channel_members(chat->channels(), chat->bots_root(), id, members);
            });
  table.add("channels_conversation", {"chat", "id"}, " Every message of the channel, oldest first.",
            [](State<ChannelChat> chat, std::string id) { return chat->channel_conversation(id); });
  table.add("channels_chat", {"app", "chat", "id", "text"},
            " Sends the person's message; answers once the members who answer have answered.",
            [](ipc::AppHandle& app, State<ChannelChat> chat, std::string id, std::string text) {
              AppEventSink sink(app, channel_key(id));
              chat->post_channel_message(sink, id, text);
            });
  table.add("channels_stop", {"chat", "id"}, " Stops the channel's answer; false when none runs.",
            [](State<ChannelChat> chat, std::string id) { return chat->stop_channel(id); });
}

void start_channel_chat(ipc::AppHandle& app, const std::filesystem::path& home) {
  auto chat = std::make_shared<ChannelChat>(
      channels_folder_of(home), bots_root_of(home).path,
      [&app]() -> std::shared_ptr<BotEngine> {
        // The bots' chat owns the one engine; holding the chat keeps it alive while it answers.
        const std::shared_ptr<BotChat> bots = app.states().get<BotChat>();
        return bots ? std::shared_ptr<BotEngine>(bots, &bots->engine()) : nullptr;
      },
      [&app]() -> std::shared_ptr<const RoomRouter> { return app.states().get<RoomRouter>(); });
  chat->set_activity_notifier(activity_notifier(app));
  chat->set_message_notifier([&app](const std::string& channel_id, const ChatMessage& message) {
    AppEventSink(app, channel_key(channel_id)).message_added(message);
  });
  app.states().manage(std::static_pointer_cast<ChannelActivity>(chat));
  app.states().manage(std::static_pointer_cast<ChannelMemberships>(chat));
  app.states().manage(std::move(chat));
}

}  // namespace vesk::desktop::bots
