#include "desktop/bots/conversations/chat.hpp"

#include <algorithm>
#include <exception>
#include <limits>

#include "core/error/whole_text.hpp"
#include "core/files/text.hpp"
#include "core/json/uuid.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/conversations/confidential_marks.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/conversations/turn_settling.hpp"
#include "desktop/bots/conversations/turn_transcript.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr size_t kMostMessageCharacters = 4'000;

// How a question id stands in its thread.
struct MessageStatus {
  enum class Kind { Answered, Queued, Running, Interrupted, New } kind = Kind::New;
  BotReply reply;  // when answered
};

std::optional<BotReply> stored_reply(const HeldFolder& thread, const std::string& question_id) {
  const std::string reply_id = reply_message_id(question_id);
  if (!conversation_has_message(thread, reply_id)) return std::nullopt;
  for (const ChatMessage& message : conversation_page_at(thread, reply_id, 1).messages) {
    if (message.id == reply_id) return BotReply{message.author != Author::Error, message.text};
  }
  return std::nullopt;
}

// Decided in this order: answered, a turn's state, shown without a turn (interrupted), new.
MessageStatus message_status(const HeldFolder& thread, const std::string& question_id) {
  if (auto reply = stored_reply(thread, question_id)) {
    return {MessageStatus::Kind::Answered, *reply};
  }
  for (const TurnRecord& record : read_turns(thread)) {
    if (record.question.id != question_id) continue;
    switch (record.state) {
      case TurnState::Queued:
        return {MessageStatus::Kind::Queued, {}};
      case TurnState::Running:
        return {MessageStatus::Kind::Running, {}};
      case TurnState::Interrupted:
        return {MessageStatus::Kind::Interrupted, {}};
    }
  }
  if (conversation_has_message(thread, question_id)) return {MessageStatus::Kind::Interrupted, {}};
  return {};
}

}  // namespace

std::string new_reply_id() {
  return core::json::Uuid::v4().to_string() + "-reply";
}

std::string thread_or_first(const HeldFolder& bot, const std::string& thread) {
  try {
    existing_thread_folder(bot, thread);
    return thread;
  } catch (const BotError& error) {
    if (error.kind() != BotError::Kind::ThreadNotFound) throw;
  }
  return default_thread_id(bot);
}

// ----- the answering mark --------------------------------------------------------------------

BotChat::AnsweringGuard::AnsweringGuard(BotChat& chat, std::string bot, std::string thread)
    : chat_(&chat), bot_(std::move(bot)), thread_(std::move(thread)) {}

BotChat::AnsweringGuard::AnsweringGuard(AnsweringGuard&& other) noexcept
    : chat_(std::exchange(other.chat_, nullptr)),
      bot_(std::move(other.bot_)),
      thread_(std::move(other.thread_)) {}

BotChat::AnsweringGuard::~AnsweringGuard() {
  if (chat_) chat_->release_answering(bot_, thread_);
}

BotChat::AnsweringGuard BotChat::mark_answering_locked(const std::string& bot,
                                                       const std::string& thread) {
  const std::string key = chat_answer_key(bot, thread);
  answering_.insert(key);
  {
    std::lock_guard live(live_mutex_);
    live_[key] = LiveTurn{};
  }
  return AnsweringGuard(*this, bot, thread);
}

void BotChat::release_answering(const std::string& bot, const std::string& thread) {
  {
    std::lock_guard answering(answering_mutex_);
    unmark_locked(chat_answer_key(bot, thread));
  }
  after_release(bot, thread);
}

void BotChat::after_release(const std::string& bot, const std::string& thread) {
  // Notices that found the thread busy wait at the front of its queue: deliver them now.
  bool waiting = false;
  {
    std::lock_guard notices(notices_mutex_);
    auto it = notices_.find(thread_chat_key(bot, thread));
    waiting = it != notices_.end() && !it->second.empty();
  }
  if (waiting) start_chat_task(bot, thread);
}

// ----- construction and slots ----------------------------------------------------------------

std::shared_ptr<BotChat> BotChat::create(std::filesystem::path bots_root,
                                         std::shared_ptr<BotEngine> engine) {
  return std::shared_ptr<BotChat>(new BotChat(std::move(bots_root), std::move(engine)));
}

BotChat::BotChat(std::filesystem::path bots_root, std::shared_ptr<BotEngine> engine)
    : root_(std::move(bots_root)),
      engine_(std::move(engine)),
      // No cap and no idle wait: every chat task and archivist run starts on a thread of its
      // own at once, and the thread ends with it.
      pool_(core::tasks::BlockingPool::Options{std::numeric_limits<size_t>::max(),
                                               std::chrono::milliseconds(0), "vesk-bot-chat"}) {}

BotChat::~BotChat() {
  shut_down();
}

void BotChat::shut_down() {
  closing_ = true;
  // Running turns are stopped, so quitting waits for no engine; their replies are kept as
  // written so far, and the turns still queued wait for the next start.
  std::vector<std::string> running;
  {
    std::lock_guard live(live_mutex_);
    for (auto& [key, turn] : live_) {
      if (!turn.active) continue;
      turn.stop_requested = true;
      if (turn.engine_running) running.push_back(key);
    }
  }
  for (const std::string& key : running) {
    const size_t colon = key.find(':');
    engine_->stop(BotConversation::thread(key.substr(0, colon), key.substr(colon + 1)));
  }
  pool_.shutdown();
}

namespace {
template <class Slot, class Value>
void set_once(std::mutex& mutex, Slot& slot, Value value) {
  std::lock_guard lock(mutex);
  if (!slot) slot = std::move(value);
}
}  // namespace

void BotChat::set_turns_notifier(std::function<void(const std::string&)> notifier) {
  set_once(slots_mutex_, turns_notifier_, std::move(notifier));
}
void BotChat::set_reply_delta_notifier(ReplyDeltaSink notifier) {
  set_once(slots_mutex_, reply_delta_notifier_, std::move(notifier));
}
void BotChat::set_activity_notifier(std::function<void(const std::string&)> notifier) {
  set_once(slots_mutex_, activity_notifier_, std::move(notifier));
}
void BotChat::set_message_notifier(
    std::function<void(const std::string&, const ChatMessage&)> notifier) {
  set_once(slots_mutex_, message_notifier_, std::move(notifier));
}
void BotChat::set_report_handoff(ReportHandoff handoff) {
  set_once(slots_mutex_, report_handoff_, std::move(handoff));
}
void BotChat::set_capture_switch(std::function<bool()> capture_on) {
  set_once(slots_mutex_, capture_switch_, std::move(capture_on));
}

void BotChat::spawn(std::function<void()> body, const std::string& what) {
  pool_.spawn(std::move(body), [what](const std::string& failure) {
    log::error(kBotChatLog, "could not run " + what + ": " + failure);
  });
}

// ----- person turns --------------------------------------------------------------------------

namespace {

// The question's plan in the ledger: confidential when the engine keeps the bot's turns private.
void record_question_privacy(BotEngine& engine, const HeldFolder& thread, const std::string& bot,
                             const std::string& question_id) {
  Ledger ledger = read_confidential_marks(thread);
  ledger.set_plan(question_id, engine.keeps_turns_private(bot));
  write_confidential_marks(thread, ledger);
}

// Appends the question to the queue; a picture is stored first, for the bot's provider, and
// removed again when the queue cannot be written.
void enqueue_question(const HeldFolder& bot_folder, const HeldFolder& thread, ChatMessage question,
                      const std::optional<AcceptedPicture>& picture) {
  if (picture) {
    BotSettings settings;
    try {
      settings = read_bot_json_in(bot_folder);
    } catch (const std::exception& error) {
      throw BotError::folder_access(ipc::error_message(error));
    }
    if (settings.provider != "claude" && settings.provider != "chatgpt") {
      throw BotError(BotError::Kind::UnknownProvider);
    }
    question.image = store_chat_image(thread, *picture, settings.provider);
  }
  try {
    std::vector<TurnRecord> records = read_turns(thread);
    records.push_back(TurnRecord{question, TurnState::Queued});
    write_turns(thread, records);
  } catch (...) {
    if (question.image) delete_image(thread, question.image->id);
    throw;
  }
}

}  // namespace

Submitted BotChat::submit_person_message(const std::string& bot, const std::string& thread,
                                         PersonMessage message, bool may_queue,
                                         const ReplyDeltaSink& deltas) {
  const std::string text(core::text::trim(message.text));
  if ((!message.picture && text.empty()) ||
      core::files::scalar_count(text) > kMostMessageCharacters) {
    throw BotError(BotError::Kind::InvalidMessage);
  }
  return submit_checked_message(bot, thread, text, std::move(message), may_queue, deltas);
}

bool BotChat::run_triggered_chat_turn(const std::string& bot, const std::string& thread,
                                      const std::string& message_id, const std::string& text) {
  if (core::text::trim(text).empty()) throw BotError(BotError::Kind::InvalidMessage);
  const Submitted submitted = submit_checked_message(
      bot, thread, text, PersonMessage{message_id, text, std::nullopt}, false, ReplyDeltaSink{});
  const auto* answered = std::get_if<submitted::Answered>(&submitted);
  if (!answered || !answered->reply.ok) return false;
  // A reply the quit stopped is stored as the bot's, marked stopped.
  std::lock_guard turns(turns_mutex_);
  const Folders held = folders(bot, thread);
  const std::string reply_id = reply_message_id(message_id);
  for (const ChatMessage& message : conversation_page_at(held.thread, reply_id, 1).messages) {
    if (message.id == reply_id) return !message.stopped;
  }
  return false;
}

Submitted BotChat::submit_checked_message(const std::string& bot, const std::string& thread,
                                          const std::string& text, PersonMessage message,
                                          bool may_queue, const ReplyDeltaSink& deltas) {
  std::unique_lock answering(answering_mutex_);
  const Folders held = folders(bot, thread);
  ChatMessage question = new_chat_message(Author::User, text);
  question.id = message.id;
  const bool busy = answering_.contains(chat_answer_key(bot, thread));
  std::unique_lock turns(turns_mutex_);
  if (!busy) recover_thread_turns(held.thread);
  const MessageStatus status = message_status(held.thread, question.id);
  using Kind = MessageStatus::Kind;
  switch (status.kind) {
    case Kind::Answered:
      return submitted::Answered{status.reply};
    case Kind::Running:
      throw BotError(BotError::Kind::BotBusy);
    case Kind::Interrupted:
      throw BotError(BotError::Kind::TurnInterrupted);
    case Kind::Queued:
      if (busy) return submitted::Queued{};
      break;
    case Kind::New:
      if (busy && !may_queue) throw BotError(BotError::Kind::BotBusy);
      record_question_privacy(*engine_, held.thread, bot, question.id);
      enqueue_question(held.bot, held.thread, question, message.picture);
      if (busy) {
        turns.unlock();
        answering.unlock();
        notify_turns_changed(bot, thread);
        return submitted::Queued{};
      }
      break;
  }
  AnsweringGuard guard = mark_answering_locked(bot, thread);
  turns.unlock();
  answering.unlock();
  notify_turns_changed(bot, thread);
  return answer_now(guard, held, bot, thread, question.id, deltas);
}

Submitted BotChat::answer_now(AnsweringGuard& guard, const Folders& held, const std::string& bot,
                              const std::string& thread, const std::string& question_id,
                              const ReplyDeltaSink& deltas) {
  std::exception_ptr failure;
  try {
    run_queued_turns(guard, bot, thread, deltas);
    after_release(bot, thread);
  } catch (...) {
    failure = std::current_exception();
  }
  std::optional<BotReply> reply;
  {
    std::lock_guard turns(turns_mutex_);
    reply = stored_reply(held.thread, question_id);
  }
  if (reply) return submitted::Answered{*reply};
  if (failure) std::rethrow_exception(failure);
  throw BotError(BotError::Kind::TurnNotQueued);
}

Submitted BotChat::retry_turn(const std::string& bot, const std::string& thread,
                              const std::string& question_id, const ReplyDeltaSink& deltas) {
  std::unique_lock answering(answering_mutex_);
  const Folders held = folders(bot, thread);
  const bool busy = answering_.contains(chat_answer_key(bot, thread));
  std::unique_lock turns(turns_mutex_);
  if (!busy) recover_thread_turns(held.thread);
  std::vector<TurnRecord> records = read_turns(held.thread);
  auto it = std::find_if(records.begin(), records.end(), [&](const TurnRecord& record) {
    return record.question.id == question_id && record.state == TurnState::Interrupted;
  });
  if (it == records.end()) throw BotError(BotError::Kind::TurnNotInterrupted);
  it->state = TurnState::Queued;
  write_turns(held.thread, records);
  if (busy) {
    turns.unlock();
    answering.unlock();
    notify_turns_changed(bot, thread);
    return submitted::Queued{};
  }
  AnsweringGuard guard = mark_answering_locked(bot, thread);
  turns.unlock();
  answering.unlock();
  notify_turns_changed(bot, thread);
  return answer_now(guard, held, bot, thread, question_id, deltas);
}

void BotChat::cancel_queued_turn(const std::string& bot, const std::string& thread,
                                 const std::string& question_id) {
  const Folders held = folders(bot, thread);
  {
    std::lock_guard turns(turns_mutex_);
    std::vector<TurnRecord> records = read_turns(held.thread);
    auto it = std::find_if(records.begin(), records.end(), [&](const TurnRecord& record) {
      return record.question.id == question_id && record.state == TurnState::Queued;
    });
    if (it == records.end()) throw BotError(BotError::Kind::TurnNotQueued);
    if (conversation_has_message(held.thread, question_id)) {
      it->state = TurnState::Interrupted;
      write_turns(held.thread, records);
    } else {
      const std::optional<ChatImage> image = it->question.image;
      records.erase(it);
      Ledger ledger = read_confidential_marks(held.thread);
      ledger.remove_plan(question_id);
      ledger.unmark(question_id);
      write_turns(held.thread, records);
      write_confidential_marks(held.thread, ledger);
      if (image) delete_image(held.thread, image->id);
    }
  }
  notify_turns_changed(bot, thread);
}

void BotChat::run_queue_now(const std::string& bot, const std::string& thread,
                            const ReplyDeltaSink& deltas) {
  std::unique_lock answering(answering_mutex_);
  if (answering_.contains(chat_answer_key(bot, thread))) return;
  const Folders held = folders(bot, thread);
  bool queued = false;
  {
    std::lock_guard turns(turns_mutex_);
    recover_thread_turns(held.thread);
    const std::vector<TurnRecord> records = read_turns(held.thread);
    queued = std::any_of(records.begin(), records.end(),
                         [](const TurnRecord& r) { return r.state == TurnState::Queued; });
  }
  // With nothing queued the thread is never marked: a message sent meanwhile finds it free.
  if (!queued) {
    answering.unlock();
    after_release(bot, thread);
    return;
  }
  AnsweringGuard guard = mark_answering_locked(bot, thread);
  answering.unlock();
  run_queued_turns(guard, bot, thread, deltas);
  after_release(bot, thread);
}

void BotChat::continue_queue(const std::string& bot, const std::string& thread) {
  // The chat outlives its pool's tasks: its destructor drains the pool first.
  spawn(
      [this, bot, thread] {
        try {
          run_queue_now(bot, thread, slot(reply_delta_notifier_));
        } catch (const std::exception& error) {
          log::error(kBotChatLog, "could not run the queue of " + thread_chat_key(bot, thread) +
                                      ": " + core::error_message(error));
        }
      },
      "the queue of " + thread_chat_key(bot, thread));
}

std::vector<TurnRecord> BotChat::list_turns(const std::string& bot, const std::string& thread) {
  const Folders held = folders(bot, thread);
  std::lock_guard turns(turns_mutex_);
  return read_turns(held.thread);
}

bool BotChat::request_stop(const std::string& bot, const std::string& thread,
                           const std::optional<std::string>& question_id) {
  bool call_engine = false;
  {
    std::lock_guard live(live_mutex_);
    auto it = live_.find(chat_answer_key(bot, thread));
    if (it == live_.end() || !it->second.active) return false;
    if (question_id && it->second.question_id != question_id) return false;
    it->second.stop_requested = true;
    call_engine = it->second.engine_running;
  }
  if (call_engine) engine_->stop(BotConversation::thread(bot, thread));
  return true;
}

Submitted BotChat::stop_and_send(const std::string& bot, const std::string& thread,
                                 const std::optional<std::string>& stop_id, PersonMessage message,
                                 const ReplyDeltaSink& deltas) {
  if (stop_id) request_stop(bot, thread, stop_id);
  return submit_person_message(bot, thread, std::move(message), true, deltas);
}

std::optional<std::string> BotChat::reply_being_written(const std::string& bot,
                                                        const std::string& thread) {
  std::lock_guard live(live_mutex_);
  auto it = live_.find(chat_answer_key(bot, thread));
  if (it == live_.end() || !it->second.active) return std::nullopt;
  return it->second.reply_id;
}

std::optional<std::string> BotChat::turn_being_answered(const std::string& bot,
                                                        const std::string& thread) {
  std::lock_guard live(live_mutex_);
  auto it = live_.find(chat_answer_key(bot, thread));
  if (it == live_.end() || !it->second.active) return std::nullopt;
  return it->second.question_id;
}

void BotChat::record_request_id(const std::string& bot, const std::string& thread,
                                const std::string& reply_id, const std::string& request_id) {
  std::lock_guard live(live_mutex_);
  auto it = live_.find(chat_answer_key(bot, thread));
  if (it != live_.end() && it->second.reply_id == reply_id && !it->second.request_id) {
    it->second.request_id = request_id;
  }
}

void BotChat::without_answers(std::string_view bot_id, const std::function<void()>& body) {
  std::lock_guard answering(answering_mutex_);
  for (const std::string& key : answering_) {
    if (is_answer_of_bot(key, bot_id)) throw BotError(BotError::Kind::BotBusy);
  }
  body();
}

void BotChat::without_thread_answer(const std::string& bot, const std::string& thread,
                                    const std::function<void()>& body) {
  std::lock_guard answering(answering_mutex_);
  if (answering_.contains(chat_answer_key(bot, thread))) throw BotError(BotError::Kind::BotBusy);
  body();
}

void BotChat::announce_message(const std::string& bot, const std::string& thread,
                               const ChatMessage& message) {
  if (auto notifier = slot(message_notifier_)) notifier(thread_chat_key(bot, thread), message);
}

void BotChat::with_turns_lock(const std::function<void()>& body) {
  std::lock_guard turns(turns_mutex_);
  body();
}

// ----- start-up ------------------------------------------------------------------------------

void BotChat::recover_turns_at_start() {
  std::vector<BotSummary> bots;
  try {
    bots = list_bots(root_);
  } catch (const std::exception&) {
    return;
  }
  for (const BotSummary& bot : bots) {
    std::optional<HeldFolder> bot_folder;
    try {
      bot_folder = open_bot_folder(root_, bot.id);
    } catch (const std::exception&) {
      continue;
    }
    for (const std::string& id : list_thread_ids(*bot_folder)) {
      std::optional<HeldFolder> thread;
      try {
        thread = existing_thread_folder(*bot_folder, id);
      } catch (const std::exception&) {
        continue;
      }
      std::lock_guard answering(answering_mutex_);
      if (answering_.contains(chat_answer_key(bot.id, id))) continue;
      std::lock_guard turns(turns_mutex_);
      try {
        recover_thread_turns(*thread);
      } catch (const std::exception& error) {
        log::error(kBotChatLog,
                   "could not settle the turns of " + bot.id + ": " + ipc::error_message(error));
      }
    }
  }
}

}  // namespace vesk::desktop::bots
