// Notice turns and the chat task: what the program itself tells a bot in one of its threads (an
// approved request, workers' reports, the end of a background command) runs as a turn of its own;
// notices that cannot run at once wait in the conversation's queue, which a chat task delivers one
// after the other on the chat's pool.
#include <exception>

#include "core/error/whole_text.hpp"
#include "desktop/bots/conversations/activity_run.hpp"
#include "desktop/bots/conversations/activity_store.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/confidential_marks.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/prompts.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/conversations/turn_settling.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {

ChatMessage BotChat::drive_bot_turn(const std::string& bot, const std::string& thread,
                                    const std::string& notice, const ReplyDeltaSink& deltas) {
  std::unique_lock answering(answering_mutex_);
  HeldFolder bot_folder = open_bot_folder(root_, bot);
  if (answering_.contains(chat_answer_key(bot, thread))) throw BotError(BotError::Kind::BotBusy);
  std::optional<HeldFolder> settled;
  try {
    settled = existing_thread_folder(bot_folder, thread);
  } catch (const BotError& error) {
    if (error.kind() != BotError::Kind::ThreadNotFound) throw;
  }
  if (settled) {
    std::lock_guard turns(turns_mutex_);
    recover_thread_turns(*settled);
  }
  AnsweringGuard guard = mark_answering_locked(bot, thread);
  answering.unlock();

  const Folders held{bot_folder, existing_thread_folder(bot_folder, thread)};
  BotSettings settings;
  try {
    settings = read_bot_json_in(held.bot);
  } catch (const std::exception& error) {
    throw BotError::folder_access(ipc::error_message(error));
  }
  const std::string reply_id = new_reply_id();
  std::string transcript;
  {
    std::lock_guard turns(turns_mutex_);
    const Ledger ledger = read_confidential_marks(held.thread);
    transcript = transcript_for_turn(held.thread, settings.name, &ledger, {});
  }
  const std::string prompt = turn_prompt_header(settings) +
                             "\n\nConversa até agora, da mais antiga para a mais nova:\n" +
                             transcript + "\n\n[Vesk] " + notice;
  {
    std::lock_guard live(live_mutex_);
    LiveTurn& turn = live_[chat_answer_key(bot, thread)];
    turn.question_id.reset();
    turn.reply_id = reply_id;
    turn.request_id.reset();
    turn.active = true;
  }
  ActivityRunGuard activity(start_activity_run(held.thread.path(), thread_chat_key(bot, thread),
                                               bot, reply_id, false, slot(activity_notifier_)));
  EngineReply outcome = with_activity_context(activity.handle(), [&] {
    return run_engine_for_turn(bot, thread, prompt, std::nullopt, deltas);
  });
  ChatMessage reply = reply_message(std::move(outcome));
  reply.id = reply_id;
  {
    std::lock_guard turns(turns_mutex_);
    std::lock_guard live(live_mutex_);
    LiveTurn& turn = live_[chat_answer_key(bot, thread)];
    if (turn.request_id) {
      store_reply_before(held.thread, *turn.request_id, reply);
    } else {
      append_messages(held.thread, {reply});
    }
    turn.request_id.reset();
  }
  finish_turn_activity(activity, outcome.stopped, reply.author != Author::Error);
  try {
    run_queued_turns(guard, bot, thread, deltas, true);
    after_release(bot, thread);
  } catch (const std::exception& error) {
    notify_turns_changed(bot, thread);
    log::error(kBotChatLog, "could not run the queue of " + thread_chat_key(bot, thread) + ": " +
                                core::error_message(error));
  }
  return reply;
}

void BotChat::push_conversation_queue(const ConversationKey& key,
                                      std::optional<std::string> notice) {
  std::lock_guard notices(notices_mutex_);
  notices_[conversation_label(key)].push_back(std::move(notice));
}

void BotChat::start_chat_task(const std::string& bot, const std::string& thread) {
  // A task that cannot start leaves its items queued for the next start.
  spawn([this, bot, thread] { run_chat_task(bot, thread); },
        "the chat task of " + thread_chat_key(bot, thread));
}

void BotChat::run_chat_task(const std::string& bot, const std::string& thread) {
  const std::string label = thread_chat_key(bot, thread);
  for (;;) {
    std::optional<std::string> item;
    {
      std::lock_guard notices(notices_mutex_);
      auto queue = notices_.find(label);
      if (queue == notices_.end() || queue->second.empty()) return;
      item = std::move(queue->second.front());
      queue->second.pop_front();
    }
    std::optional<HandedReports> reports;
    std::string notice;
    if (item) {
      notice = *item;
    } else {
      ReportHandoff handoff = slot(report_handoff_);
      if (!handoff) continue;
      reports = handoff(label);
      if (!reports) continue;
      notice = reports->text;
    }
    auto put_back = [&] {
      if (reports && reports->put_back) reports->put_back();
    };
    // The bot must still exist; a thread deleted meanwhile hands its notice to the bot's first.
    std::string target;
    try {
      target = thread_or_first(open_bot_folder(root_, bot), thread);
    } catch (const std::exception&) {
      put_back();
      return;
    }
    ChatMessage reply;
    try {
      reply = drive_bot_turn(bot, target, notice, slot(reply_delta_notifier_));
    } catch (const BotError& error) {
      put_back();
      if (error.kind() == BotError::Kind::BotBusy) {
        // Back to the front of the queue of the thread that answers: it is delivered first when
        // that thread is free again. A thread that became free meanwhile found no notice
        // waiting, so the delivery goes on here.
        {
          std::lock_guard notices(notices_mutex_);
          notices_[thread_chat_key(bot, target)].push_front(std::move(item));
        }
        bool free_now = false;
        {
          std::lock_guard answering(answering_mutex_);
          free_now = !answering_.contains(chat_answer_key(bot, target));
        }
        if (free_now && target == thread) continue;
        if (free_now) start_chat_task(bot, target);
      } else {
        log::warn(kBotChatLog,
                  "could not deliver a notice to " + label + ": " + core::error_message(error));
      }
      return;
    } catch (const std::exception& error) {
      put_back();
      log::warn(kBotChatLog,
                "could not deliver a notice to " + label + ": " + core::error_message(error));
      return;
    }
    if (reports && reports->handed_over) reports->handed_over();
    if (auto notifier = slot(message_notifier_)) notifier(thread_chat_key(bot, target), reply);
  }
}

}  // namespace vesk::desktop::bots
