// The channel chat: everything between the person sending a message to a channel and the channel
// falling quiet again. The message is stored; the members who answer are chosen (mentions, the
// only member, the decision model, else a routing prompt on the engine); they answer one after
// the other, each reply handing the message on to the members it mentions (at most five
// hand-offs per message of the person); the person may stop the exchange. A channel answers one
// message at a time; several channels answer at once.
//
// Locks, never two at once: the busy set with the turns waiting to join an exchange (channel
// read and marking, each removal, and a whole deletion), the stop table, each stop state's own, and
// the conversation lock around every single store call. No lock is held while an engine runs. Every
// operation blocks.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/bots/conversations/activity_commands.hpp"
#include "desktop/bots/conversations/activity_records.hpp"
#include "desktop/bots/conversations/activity_store.hpp"
#include "desktop/bots/conversations/channel_store.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/chat_event_sink.hpp"
#include "desktop/bots/conversations/decision_model.hpp"
#include "desktop/bots/conversations/engine.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/records.hpp"
#include "desktop/bots/registry/deletion.hpp"

namespace vesk::desktop::bots {

// The engine and the decision model as the chat finds them when it needs them: the program
// registers them at start-up, and a source answering none means none (no engine: NoEngine's
// answers; no decision model: it is skipped).
using EngineSource = std::function<std::shared_ptr<BotEngine>()>;
using RouterSource = std::function<std::shared_ptr<const RoomRouter>()>;

// "channel:" + the channel id.
std::string channel_key(std::string_view channel_id);
// Told each message stored outside the person's exchange (a member's access request), with the
// channel id.
using ChannelMessageNotify = std::function<void(const std::string& channel_id, const ChatMessage&)>;

class ChannelChat : public ChannelActivity, public ChannelMemberships {
 public:
  ChannelChat(std::filesystem::path channels, std::filesystem::path bots_root, EngineSource engine,
              RouterSource router = {});

  const std::filesystem::path& channels() const { return channels_; }
  const std::filesystem::path& bots_root() const { return bots_root_; }
  // Told the conversation key after each change of an activity run; set before the first message.
  void set_activity_notifier(ActivityNotify notify) { activity_notify_ = std::move(notify); }
  // Set before the first request is posted.
  void set_message_notifier(ChannelMessageNotify notify) { message_notify_ = std::move(notify); }

  // Stores the person's message and lets the chosen members answer in turn; returns when the
  // exchange is over. Throws BotError: InvalidMessage, ChannelNotFound, ChannelBusy, FolderAccess,
  // or the store's failure (the exchange then ends where it was).
  void post_channel_message(ChatEventSink& sink, const std::string& channel_id,
                            const std::string& text);
  // Gives the member `bot` a turn in the channel that starts from `notice`, as after the person
  // approved its request there. When the channel is answering, the turn joins that exchange after
  // the members waiting, and none is answered; else it runs now and its reply is answered. None
  // too when the bot is no longer a member. Throws as `post_channel_message`.
  std::optional<ChatMessage> resume_member(ChatEventSink& sink, const std::string& channel_id,
                                           const std::string& bot, const std::string& notice);
  // Asks a running exchange to stop: no further member answers, the one writing stops. Whether an
  // exchange was running.
  bool stop_channel(const std::string& channel_id);
  // Deletes the channel unless it is answering (ChannelBusy).
  void delete_channel_when_idle(const std::string& channel_id);
  // Every message of the channel's conversation, oldest first.
  std::vector<ChatMessage> channel_conversation(const std::string& channel_id);
  // One page of the channel's conversation, read under the channel's conversation lock.
  ConversationPage channel_conversation_page(const std::string& channel_id, const PageQuery& query);
  // Places the member `bot`'s pending access request in the channel's conversation, under the
  // bot's name, and announces it; none when the same request of the bot waits already. Throws
  // BotError: ChannelNotFound, FolderAccess, or the store's failure.
  std::optional<ChatMessage> post_access_request(const std::string& bot,
                                                 const std::string& channel_id,
                                                 AccessRequest request, const std::string& text);
  // Answers the pending request `message_id` that `bot` posted in one of the channels it is a
  // member of, as `BotChat::answer_access_request` does in a thread. Throws BotError:
  // AccessRequestNotFound when none holds it, and those of the store and of `grant`; on failure
  // nothing is written.
  AccessAnswer answer_access_request(const std::string& bot, const std::string& message_id,
                                     AccessState answer,
                                     const std::function<std::string(const AccessRequest&)>& grant);
  ActivitySnapshot channel_activity_snapshot(const std::string& channel_id,
                                             std::optional<uint32_t> after,
                                             const std::vector<std::string>& reply_ids) override;
  void leave_channels(std::string_view bot_id) override;

 private:
  struct StopState {
    std::mutex mutex;
    std::optional<std::string> current;
    std::atomic<bool> stopped = false;
  };
  struct Member {
    std::string id;
    std::string name;
    std::string provider;
    std::string instructions;
    std::optional<std::string> team;
  };
  // A member's turn that waits for the running exchange of its channel.
  struct Resume {
    std::string bot;
    std::string notice;
  };
  struct Exchange;
  class BusyMark;

  BotEngine& engine(std::shared_ptr<BotEngine>& keep) const;
  std::vector<Member> load_members(const ChannelSettings& settings) const;
  std::vector<std::string> choose_answerers(Exchange& exchange, const std::string& text);
  std::optional<std::vector<std::string>> route_by_engine(Exchange& exchange);
  // The members' turns of the exchange's queue, then those that joined it meanwhile; ends with
  // the channel idle and free, and runs the turns that joined after its last look.
  void answer_queue(Exchange& exchange, BusyMark& busy);
  // One member's turn; whether it was stopped.
  bool member_turn(Exchange& exchange, const Member& member);
  void store(Exchange& exchange, const ChatMessage& message);
  void store_note(Exchange& exchange, std::string text);
  // The channel read and marked answering (ChannelBusy when it is).
  ChannelFolder claim_channel(const std::string& channel_id);
  // Frees the channel; answers the turns that joined it and were not taken.
  std::vector<Resume> release_busy(const std::string& channel_id);

  const std::filesystem::path channels_;
  const std::filesystem::path bots_root_;
  const EngineSource engine_source_;
  const RouterSource router_source_;
  ActivityNotify activity_notify_;
  ChannelMessageNotify message_notify_;

  std::mutex busy_mutex_;
  std::set<std::string> busy_;
  std::map<std::string, std::vector<Resume>> resumes_;
  std::mutex stops_mutex_;
  std::map<std::string, std::shared_ptr<StopState>> stops_;
  std::mutex conversation_mutex_;
};

}  // namespace vesk::desktop::bots
