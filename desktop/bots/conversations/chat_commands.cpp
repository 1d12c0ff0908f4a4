#include "desktop/bots/conversations/chat_commands.hpp"

#include <optional>
#include <string>

#include "core/json/uuid.hpp"
#include "desktop/bots/conversations/channel_chat.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/chat_followup.hpp"
#include "desktop/bots/conversations/image_commands.hpp"
#include "desktop/bots/conversations/previews.hpp"
#include "desktop/bots/conversations/reply_delta.hpp"
#include "desktop/bots/conversations/reply_report.hpp"
#include "desktop/bots/conversations/thread_commands.hpp"
#include "desktop/bots/conversations/thread_views.hpp"
#include "desktop/bots/home/home.hpp"
#include "desktop/bots/registry/conversation_key.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/root.hpp"

namespace vesk::desktop::bots {
namespace {

using ipc::State;

[[noreturn]] void refuse_change(const char* text) {
  throw ipc::AppError(ipc::IpcErrorKind::ChangeRefused, text);
}

// A page of the conversation a key names: a bot's thread under the chat's lock, a channel under
// the channel chat's.
ConversationPage conversation_page(BotChat& chat, ChannelChat& channels,
                                   const std::string& conversation, PageQuery query) {
  if ((query.before ? 1 : 0) + (query.around ? 1 : 0) + (query.after ? 1 : 0) > 1) {
    refuse_change("Only one conversation cursor can be used");
  }
  const std::optional<ConversationKey> key = parse_conversation_key(conversation);
  if (!key) refuse_change("Unknown conversation");
  if (const auto* channel = std::get_if<ChannelConversation>(&*key)) {
    return channels.channel_conversation_page(channel->channel, query);
  }
  const auto& thread = std::get<ThreadConversation>(*key);
  return read_bot_conversation_page(chat, thread.bot, thread.thread, query);
}

// `bots_chat`: the message under a new id, answered before the call returns; never queued.
BotReply chat_now(ipc::AppHandle& app, BotChat& chat, const std::string& bot,
                  const std::string& thread, const std::string& text) {
  const Submitted submitted = chat.submit_person_message(
      bot, thread, PersonMessage{core::json::Uuid::v4().to_string(), text, std::nullopt}, false,
      reply_delta_announcer(app));
  after_answered(chat, bot, thread, submitted);
  if (const auto* answered = std::get_if<submitted::Answered>(&submitted)) return answered->reply;
  throw BotError(BotError::Kind::TurnNotQueued);
}

void register_turn_commands(ipc::CommandTable& table) {
  table.add("bots_chat", {"app", "chat", "id", "thread", "text"},
            " Sends a message to a free thread and answers with the bot's reply; botBusy while the "
            "thread answers.",
            [](ipc::AppHandle& app, State<BotChat> chat, std::string id, std::string thread,
               std::string text) { return chat_now(app, *chat, id, thread, text); });
  table.add("bots_turns", {"chat", "id", "thread"}, " The thread's unfinished turns, oldest first.",
            [](State<BotChat> chat, std::string id, std::string thread) {
              return chat->list_turns(id, thread);
            });
  table.add("bots_queue_send", {"app", "chat", "id", "thread", "turn", "text"},
            " Sends a message as the turn `turn`: answered now on a free thread, else queued.",
            [](ipc::AppHandle& app, State<BotChat> chat, std::string id, std::string thread,
               std::string turn, std::string text) {
              Submitted submitted =
                  chat->submit_person_message(id, thread, PersonMessage{turn, text, std::nullopt},
                                              true, reply_delta_announcer(app));
              after_answered(*chat, id, thread, submitted);
              return submitted;
            });
  table.add("bots_queue_run", {"app", "chat", "id", "thread"},
            " Runs the thread's queued turns unless it answers already.",
            [](ipc::AppHandle& app, State<BotChat> chat, std::string id, std::string thread) {
              chat->run_queue_now(id, thread, reply_delta_announcer(app));
              chat->continue_queue(id, thread);
            });
  table.add("bots_queue_cancel", {"chat", "id", "thread", "turn"},
            " Takes a queued turn out of the thread's queue.",
            [](State<BotChat> chat, std::string id, std::string thread, std::string turn) {
              chat->cancel_queued_turn(id, thread, turn);
            });
  table.add("bots_retry", {"app", "chat", "id", "thread", "turn"},
            " Runs an interrupted turn again: answered now on a free thread, else queued.",
            [](ipc::AppHandle& app, State<BotChat> chat, std::string id, std::string thread,
               std::string turn) {
              Submitted submitted = chat->retry_turn(id, thread, turn, reply_delta_announcer(app));
              after_answered(*chat, id, thread, submitted);
              return submitted;
            });
  table.add("bots_stop_turn", {"chat", "id", "thread", "turn"},
            " Stops the answer of the turn `turn` while it is written; false when it is not.",
            [](State<BotChat> chat, std::string id, std::string thread, std::string turn) {
              return chat->request_stop(id, thread, turn);
            });
  table.add("bots_stop", {"chat", "id", "thread"},
            " Stops the answer the thread is writing; false when there is none.",
            [](State<BotChat> chat, std::string id, std::string thread) {
              return chat->request_stop(id, thread, std::nullopt);
            });
  table.add("bots_stop_and_send", {"app", "chat", "id", "thread", "stop_turn", "turn", "text"},
            " Stops the turn `stopTurn` when given, then sends the message as the turn `turn`.",
            [](ipc::AppHandle& app, State<BotChat> chat, std::string id, std::string thread,
               std::optional<std::string> stop_turn, std::string turn, std::string text) {
              Submitted submitted = chat->stop_and_send(id, thread, stop_turn,
                                                        PersonMessage{turn, text, std::nullopt},
                                                        reply_delta_announcer(app));
              after_answered(*chat, id, thread, submitted);
              return submitted;
            });
}

void register_conversation_commands(ipc::CommandTable& table) {
  table.add("bots_conversation", {"chat", "id", "thread"},
            " Every shown message of a thread, oldest first.",
            [](State<BotChat> chat, std::string id, std::string thread) {
              return read_bot_conversation(*chat, id, thread);
            });
  table.add(
      "bots_conversation_page",
      {"chat", "channels", "conversation", "before", "around", "after", "limit"},
      " A window of at most `limit` (1 to 100) messages of a thread or a channel: the newest, or "
      "those before, around or after a message.",
      [](State<BotChat> chat, State<ChannelChat> channels, std::string conversation,
         std::optional<std::string> before, std::optional<std::string> around,
         std::optional<std::string> after, uint32_t limit) {
        return conversation_page(
            *chat, *channels, conversation,
            PageQuery{std::move(before), std::move(around), std::move(after), limit});
      });
  table.add("bots_message_previews", {"bots"},
            " The latest message of each bot's own conversations, as one plain line.",
            [](State<BotsRoot> bots) { return bot_message_previews(bots->path); });
  table.add("bots_home_save_reply", {"chat", "id", "thread", "message", "name"},
            " Keeps a finished answer of the bot as the first version of a new report.",
            [](State<BotChat> chat, std::string id, std::string thread, std::string message,
               std::string name) {
              with_home_failures([&] { save_reply_as_report(*chat, id, thread, message, name); });
            });
}

}  // namespace

void register_chat_commands(ipc::CommandTable& table) {
  register_thread_commands(table);
  register_turn_commands(table);
  register_conversation_commands(table);
  register_image_commands(table);
}

}  // namespace vesk::desktop::bots
