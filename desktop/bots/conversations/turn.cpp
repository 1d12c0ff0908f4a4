// The turn loop of one thread and the bookkeeping it needs: claims its queued turns one after the
// other, runs each on the bot's engine inside the turn's activity run, and stores the reply after
// its question. The rest of the chat hands it work and calls nothing back from here.
#include <algorithm>
#include <functional>

#include "desktop/bots/conversations/activity_run.hpp"
#include "desktop/bots/conversations/activity_store.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/confidential_marks.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/prompts.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/conversations/turn_transcript.hpp"
#include "desktop/bots/home/memory_recall.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::string_view kImageOnlyQuestion = "Veja a imagem anexada pela pessoa.";
constexpr std::string_view kImageGone =
    "The attached image is no longer available. Please attach it again.";

// Reply pieces of one turn, announced with the thread's label and the bot. Before each piece it
// runs `before_piece`, with which the turn passes on a stop that came too early for the engine.
class DeltaObserver final : public TurnObserver {
 public:
  DeltaObserver(const ReplyDeltaSink& sink, std::string label, std::string bot,
                std::function<void()> before_piece)
      : sink_(sink),
        label_(std::move(label)),
        bot_(std::move(bot)),
        before_piece_(std::move(before_piece)) {}
  void text_delta(std::string_view piece) override {
    before_piece_();
    if (sink_) sink_(BotReplyDelta{label_, bot_, std::string(piece)});
  }

 private:
  const ReplyDeltaSink& sink_;
  std::string label_;
  std::string bot_;
  std::function<void()> before_piece_;
};

}  // namespace

std::string chat_answer_key(std::string_view bot, std::string_view thread) {
  return std::string(bot) + ":" + std::string(thread);
}

ChatMessage reply_message(EngineReply&& outcome) {
  // The text moves into the message: a reply of megabytes is not held twice.
  ChatMessage message = new_chat_message(
      outcome.stopped || outcome.ok ? Author::Bot : Author::Error, std::move(outcome.text));
  message.stopped = outcome.stopped;
  return message;
}

std::string transcript_for_turn(const HeldFolder& thread, const std::string& bot_name,
                                const Ledger* drop_marked, std::string_view skip_id) {
  TranscriptBuilder builder;
  visit_released_newest_first(thread, [&](const ChatMessage& message) {
    if (message.id == skip_id) return true;
    if (drop_marked && drop_marked->is_marked(message.id)) return true;
    return builder.add_older(message.author == Author::Error,
                             speaker_label(message.author == Author::User, bot_name), message.text,
                             message.image.has_value());
  });
  return builder.text();
}

// ----- the loop's own bookkeeping -----------------------------------------------------------

BotChat::Folders BotChat::folders(const std::string& bot, const std::string& thread) {
  HeldFolder bot_folder = open_bot_folder(root_, bot);
  HeldFolder thread_folder = existing_thread_folder(bot_folder, thread);
  return Folders{std::move(bot_folder), std::move(thread_folder)};
}

void BotChat::unmark_locked(const std::string& key) {
  answering_.erase(key);
  std::lock_guard live(live_mutex_);
  live_.erase(key);
}

void BotChat::notify_turns_changed(const std::string& bot, const std::string& thread) {
  if (auto notifier = slot(turns_notifier_)) notifier(thread_chat_key(bot, thread));
}

// ----- the turn loop -------------------------------------------------------------------------

EngineReply BotChat::run_engine_for_turn(const std::string& bot, const std::string& thread,
                                         const std::string& text,
                                         const std::optional<EngineImage>& image,
                                         const ReplyDeltaSink& deltas) {
  const std::string key = chat_answer_key(bot, thread);
  {
    std::lock_guard live(live_mutex_);
    LiveTurn& turn = live_[key];
    if (turn.stop_requested) {
      turn.active = turn.stop_requested = turn.engine_running = false;
      return EngineReply{"", true, true};
    }
    turn.engine_running = true;
  }
  const BotConversation conversation = BotConversation::thread(bot, thread);
  // A stop asked between marking the engine running and the engine taking the turn finds no turn
  // to flag; it is passed on once the engine writes, which shows it has taken the turn.
  bool stop_passed_on = false;
  DeltaObserver observer(deltas, thread_chat_key(bot, thread), bot, [&] {
    if (stop_passed_on) return;
    bool stop = false;
    {
      std::lock_guard live(live_mutex_);
      auto it = live_.find(key);
      stop = it != live_.end() && it->second.stop_requested;
    }
    if (stop) stop_passed_on = engine_->stop(conversation);
  });
  EngineReply outcome;
  try {
    outcome = image ? engine_->reply_with_image(conversation, text, false, image, observer)
                    : engine_->reply_private(conversation, text, false, observer);
  } catch (const std::exception& error) {
    // Engines answer failures as text; one that throws anyway is answered the same way.
    outcome = EngineReply{ipc::error_message(error), false, false};
  }
  std::lock_guard live(live_mutex_);
  if (auto it = live_.find(key); it != live_.end()) {
    it->second.active = it->second.stop_requested = it->second.engine_running = false;
  }
  return outcome;
}

std::string BotChat::turn_prompt_header(const BotSettings& settings) {
  return turn_header(local_time_now(), settings.name, settings.team, {});
}

void BotChat::run_queued_turns(AnsweringGuard& guard, const std::string& bot,
                               const std::string& thread, const ReplyDeltaSink& deltas,
                               bool after_turn) {
  const std::string key = chat_answer_key(bot, thread);
  // The end of a turn is announced once the next is claimed or the thread is free, so whoever
  // hears of the reply finds the thread free to take the next message.
  bool ended = after_turn;
  for (;;) {
    std::optional<Folders> held;
    std::optional<TurnRecord> claimed;
    bool private_turn = false;
    // The reply's run is in the store before the turn is written as running, so a process that
    // ends at any moment of the turn leaves a run that reads as interrupted.
    std::optional<ActivityRunGuard> activity;
    try {
      std::lock_guard answering(answering_mutex_);
      std::lock_guard turns(turns_mutex_);
      held = folders(bot, thread);
      std::vector<TurnRecord> records = read_turns(held->thread);
      auto it = std::find_if(records.begin(), records.end(),
                             [](const TurnRecord& r) { return r.state == TurnState::Queued; });
      // A closing chat claims no more turns: they wait for the next start.
      if (it == records.end() || closing_) {
        unmark_locked(key);
        guard.hand_over();
      } else {
        discard_stale_pending(held->thread);
        private_turn = decide_turn_privacy(held->thread, it->question.id);
        // A private turn records no activity.
        activity.emplace(start_activity_run(held->thread.path(), thread_chat_key(bot, thread), bot,
                                            reply_message_id(it->question.id), private_turn,
                                            slot(activity_notifier_)));
        bool conversation_empty = true;
        visit_released_newest_first(held->thread, [&](const ChatMessage&) {
          conversation_empty = false;
          return false;
        });
        it->state = TurnState::Running;
        claimed = *it;
        write_turns(held->thread, records);
        append_messages(held->thread, {claimed->question});
        if (conversation_empty) {
          const ChatMessage& question = claimed->question;
          title_thread_if_untitled(held->thread, question.text.empty() && question.image
                                                     ? std::string_view(question.image->name)
                                                     : std::string_view(question.text));
        }
        std::lock_guard live(live_mutex_);
        LiveTurn& turn = live_[key];
        turn.question_id = claimed->question.id;
        turn.reply_id = reply_message_id(claimed->question.id);
        turn.request_id.reset();
        turn.active = true;
      }
    } catch (...) {
      if (ended) notify_turns_changed(bot, thread);
      throw;
    }
    if (claimed || ended) notify_turns_changed(bot, thread);
    if (!claimed) return;
    ended = false;
    run_claimed_turn(*held, bot, thread, claimed->question, private_turn, *activity, deltas);
    ended = true;
  }
}

bool BotChat::decide_turn_privacy(const HeldFolder& thread, const std::string& question_id) {
  const std::string reply_id = reply_message_id(question_id);
  Ledger ledger = read_confidential_marks(thread);
  const auto plan = ledger.plan_of(question_id);
  const bool private_turn =
      ledger.is_marked(question_id) || ledger.is_marked(reply_id) || (plan && plan->confidential);
  if (private_turn) {
    ledger.mark(question_id);
    ledger.mark(reply_id);
  }
  ledger.set_plan(question_id, private_turn);
  write_confidential_marks(thread, ledger);
  return private_turn;
}

void BotChat::run_claimed_turn(const Folders& held, const std::string& bot,
                               const std::string& thread, const ChatMessage& question,
                               bool private_turn, ActivityRunGuard& activity,
                               const ReplyDeltaSink& deltas) {
  const std::string reply_id = reply_message_id(question.id);
  std::string transcript;
  BotSettings settings;
  {
    std::lock_guard turns(turns_mutex_);
    Ledger ledger = read_confidential_marks(held.thread);
    try {
      settings = read_bot_json_in(held.bot);
    } catch (const std::exception& error) {
      throw BotError::folder_access(ipc::error_message(error));
    }
    transcript = transcript_for_turn(held.thread, settings.name, private_turn ? nullptr : &ledger,
                                     question.id);
  }
  const std::string asked =
      question.text.empty() && question.image ? std::string(kImageOnlyQuestion) : question.text;
  std::string prompt = turn_prompt_header(settings) + "\n\n";
  if (std::string recall = memory_recall_prompt(held.bot, asked); !recall.empty()) {
    prompt += recall + "\n\n";
  }
  prompt += earlier_conversation_prompt(transcript, asked);

  EngineReply outcome = with_activity_context(activity.handle(), [&] {
    if (!question.image) return run_engine_for_turn(bot, thread, prompt, std::nullopt, deltas);
    std::optional<EngineImage> image;
    try {
      image =
          EngineImage{read_image_data(held.thread, question.image->id), question.image->provider};
    } catch (const std::exception&) {
      return EngineReply{std::string(kImageGone), false, false};
    }
    return run_engine_for_turn(bot, thread, prompt, image, deltas);
  });
  ChatMessage reply = reply_message(std::move(outcome));
  reply.id = reply_id;
  {
    std::lock_guard turns(turns_mutex_);
    store_reply_after(held.thread, question.id, reply);
    std::vector<TurnRecord> records = read_turns(held.thread);
    std::erase_if(records, [&](const TurnRecord& r) { return r.question.id == question.id; });
    write_turns(held.thread, records);
    Ledger ledger = read_confidential_marks(held.thread);
    ledger.remove_plan(question.id);
    write_confidential_marks(held.thread, ledger);
  }
  {
    std::lock_guard live(live_mutex_);
    if (auto it = live_.find(chat_answer_key(bot, thread)); it != live_.end()) {
      it->second.request_id.reset();
    }
  }
  finish_turn_activity(activity, outcome.stopped, reply.author != Author::Error);
}

}  // namespace vesk::desktop::bots
