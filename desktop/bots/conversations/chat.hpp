// The bots' own chat: the app-wide state of every bot thread's turns. A message of the person
// becomes a turn of its thread, kept in the thread's `turns.json` until its answer is in the
// conversation; the turns of one thread run one after the other on the bot's engine, any number of
// threads at once. Notices the program gives a bot (an approved request, workers' reports, the end
// of a background command) wait in a queue per conversation and run as turns of their own.
//
// Locks, taken in this order when several are needed: the answering set, the turns lock, the
// live-turn map. The notice queues are taken alone. No lock is held while an engine runs. Every
// operation blocks: callers run it on the blocking pool or on the chat's own pool.
//
// Chat tasks (notice deliveries), queue continuations and archivist runs each run on a thread of
// their own, named "vesk-bot-chat", that ends with the work; `shut_down` waits for them all. A
// thread whose answering mark is released while notices wait for it gets its chat task started.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "core/tasks/blocking_pool.hpp"
#include "desktop/bots/conversations/engine.hpp"
#include "desktop/bots/conversations/records.hpp"
#include "desktop/bots/conversations/turn_records.hpp"
#include "desktop/bots/home/image.hpp"
#include "desktop/bots/registry/deletion.hpp"
#include "desktop/bots/registry/events.hpp"
#include "desktop/bots/registry/record.hpp"

namespace vesk::desktop::bots {

class ActivityRunGuard;

struct BotReply {
  bool ok = false;
  std::string text;
  bool operator==(const BotReply&) const = default;
};
// clang-format off
VESK_JSON_RECORD(BotReply, .module("vesk_ide_lib::bots::bot_chat")
    .doc(" The bot's answer, or the reason there is none. `ok` says which.")
    .fields(VESK_FIELD(ok), VESK_FIELD(text)))
// clang-format on

namespace submitted {
struct Answered {
  BotReply reply;
  bool operator==(const Answered&) const = default;
};
struct Queued {
  bool operator==(const Queued&) const = default;
};
}  // namespace submitted

struct Submitted : std::variant<submitted::Answered, submitted::Queued> {
  using variant::variant;
};
// clang-format off
VESK_JSON_ENUM(Submitted, .module("vesk_ide_lib::bots::bot_chat")
    .doc(" What became of a message the person sent: answered now, or waiting in the thread's queue.")
    .tag("status")
    .variants(VESK_STRUCT_ALT(submitted::Answered, VESK_ALT_FIELD(submitted::Answered, reply)),
              VESK_UNIT_ALT(submitted::Queued)))
// clang-format on

// A message the person sends to a thread. `id` is the turn's id: sending the same id again is
// answered from what became of the first.
struct PersonMessage {
  std::string id;
  std::string text;
  // A picture sent with it, already checked; stored in the thread when the turn is queued.
  std::optional<AcceptedPicture> picture;
};

// What answering an access request did: its kind, and for an approval the notice that tells the
// bot (empty for a review request) and a review request's review to publish.
struct AccessAnswer {
  RequestKind kind = RequestKind::Project;
  std::string notice;
  std::optional<PreparedGitHubReview> review;
  // The channel that held the request; none in a bot's thread.
  std::optional<std::string> channel;
};

// Where a running turn's reply pieces go ("bot-reply-delta"); empty drops them.
using ReplyDeltaSink = std::function<void(const BotReplyDelta&)>;

// Workers' reports waiting for a conversation, as the orchestration hands them over.
struct HandedReports {
  std::string text;
  // Exactly one of the two is called: the bot heard them, or they go back unread.
  std::function<void()> handed_over;
  std::function<void()> put_back;
};
// The unread reports of a work origin ("bot:<bot>:<thread>"), or none.
using ReportHandoff = std::function<std::optional<HandedReports>(const std::string& origin)>;

inline constexpr std::string_view kBotChatLog = "vesk_ide_lib::bots::bot_chat";

// "<bot>:<thread>", the key of a thread in the answering set.
std::string chat_answer_key(std::string_view bot, std::string_view thread);
// A notice turn's reply id: a new random id followed by "-reply".
std::string new_reply_id();
// The conversation message of a finished reply, with a fresh id: the bot's (marked stopped when
// the person stopped it) unless it failed, then an error message.
// The outcome's text moves into the message; its flags stay readable.
ChatMessage reply_message(EngineReply&& outcome);
// The thread when it exists, else the bot's first listed thread (one is made when it has none).
std::string thread_or_first(const HeldFolder& bot, const std::string& thread);
// The transcript a turn of the thread reads, from its newest shown message back as far as the
// transcript reaches; messages marked in `drop_marked` and the message `skip_id` left out.
struct Ledger;
std::string transcript_for_turn(const HeldFolder& thread, const std::string& bot_name,
                                const Ledger* drop_marked, std::string_view skip_id);

// The rules a conversation's access requests follow, in a bot thread and in a channel alike.
// `speaker` names the bot in a channel (none in a bot's own thread): only its requests count.
// Whether an equal request of the speaker already waits for the person: a pending one tied to
// the reply being written, or one the person can answer now.
bool access_request_waits(const std::vector<ChatMessage>& messages, const AccessRequest& request,
                          const std::optional<std::string>& speaker,
                          const std::optional<std::string>& writing);
// A new pending request message of the bot, shown after `after_reply` when one is given.
ChatMessage pending_request_message(AccessRequest request, const std::string& text,
                                    std::optional<std::string> after_reply);
// Records the answer to the speaker's pending request `message_id` among `messages` (approval:
// after `grant` applied it, see `BotChat::answer_access_request`). Throws AccessRequestNotFound,
// or what `grant` throws; `messages` is unchanged then.
AccessAnswer record_access_answer(std::vector<ChatMessage>& messages, const std::string& message_id,
                                  const std::optional<std::string>& speaker, AccessState answer,
                                  const std::function<std::string(const AccessRequest&)>& grant);

class BotChat final : public AnsweringBots {
 public:
  static std::shared_ptr<BotChat> create(std::filesystem::path bots_root,
                                         std::shared_ptr<BotEngine> engine);
  ~BotChat() override;

  // Write-once slots, filled at start-up; a second setting keeps the first. An empty slot is
  // skipped silently.
  void set_turns_notifier(std::function<void(const std::string& label)> notifier);
  void set_reply_delta_notifier(ReplyDeltaSink notifier);
  void set_activity_notifier(std::function<void(const std::string& label)> notifier);
  void set_message_notifier(
      std::function<void(const std::string& label, const ChatMessage& message)> notifier);
  void set_report_handoff(ReportHandoff handoff);
  void set_capture_switch(std::function<bool()> capture_on);

  const std::filesystem::path& bots_root() const { return root_; }
  BotEngine& engine() { return *engine_; }

  // --- Person turns ---
  // Checks the text (1 to 4000 characters after trimming, or empty with a picture), queues the
  // message and, on a free thread, runs the thread's queued turns now and answers with its reply.
  // A busy thread queues it when `may_queue` (else BotBusy). Throws BotError.
  Submitted submit_person_message(const std::string& bot, const std::string& thread,
                                  PersonMessage message, bool may_queue,
                                  const ReplyDeltaSink& deltas);
  // A trigger execution's message: `text` (not bound by a person's limit) becomes the user
  // message `message_id` of the execution's thread and is answered now; whether the bot's reply
  // finished, neither failed nor stopped. Throws BotError (BotBusy while the thread answers).
  bool run_triggered_chat_turn(const std::string& bot, const std::string& thread,
                               const std::string& message_id, const std::string& text);
  // Queues an interrupted turn again and, on a free thread, answers it now.
  Submitted retry_turn(const std::string& bot, const std::string& thread,
                       const std::string& question_id, const ReplyDeltaSink& deltas);
  // Takes a queued turn out of the queue (a question the conversation shows becomes interrupted).
  void cancel_queued_turn(const std::string& bot, const std::string& thread,
                          const std::string& question_id);
  // Runs the thread's queued turns now unless a turn runs there already (which picks them up).
  void run_queue_now(const std::string& bot, const std::string& thread,
                     const ReplyDeltaSink& deltas);
  // The same on the chat's pool, with the chat's reply-delta notifier.
  void continue_queue(const std::string& bot, const std::string& thread);
  std::vector<TurnRecord> list_turns(const std::string& bot, const std::string& thread);
  // Stops the running turn (only the one of `question_id` when given); whether one was asked to.
  bool request_stop(const std::string& bot, const std::string& thread,
                    const std::optional<std::string>& question_id);
  Submitted stop_and_send(const std::string& bot, const std::string& thread,
                          const std::optional<std::string>& stop_id, PersonMessage message,
                          const ReplyDeltaSink& deltas);
  // The id of the reply the thread's running turn writes, if one runs.
  std::optional<std::string> reply_being_written(const std::string& bot, const std::string& thread);
  // The id of the thread's running turn (the person's message that started it), if one runs and
  // answers a message; a notice turn has none.
  std::optional<std::string> turn_being_answered(const std::string& bot, const std::string& thread);
  // Remembers the access request a running turn posted, so its reply is stored in front of it:
  // only while that turn writes `reply_id` and has recorded none yet.
  void record_request_id(const std::string& bot, const std::string& thread,
                         const std::string& reply_id, const std::string& request_id);
  void notify_turns_changed(const std::string& bot, const std::string& thread);
  // Announces a message just stored in the thread ("chat-message-added"); silent while no
  // message notifier is set.
  void announce_message(const std::string& bot, const std::string& thread,
                        const ChatMessage& message);
  // Places a bot's pending access request in the thread (a thread gone meanwhile: the bot's
  // first), after the reply its running turn writes; none when the same request waits already.
  std::optional<ChatMessage> post_access_request(const std::string& bot, const std::string& thread,
                                                 AccessRequest request, const std::string& text);
  // Answers the thread's pending request `message_id` once its reply has landed: denied, or
  // approved after `grant` (approval only; throws to leave the request pending) applied it and
  // answered the bot's notice; a review request's review is handed back instead. Throws
  // BotError: BotNotFound, ThreadNotFound, BotBusy while that reply is written,
  // AccessRequestNotFound, and those of the store and of `grant`; on failure nothing is written.
  AccessAnswer answer_access_request(const std::string& bot, const std::string& thread,
                                     const std::string& message_id, AccessState answer,
                                     const std::function<std::string(const AccessRequest&)>& grant);
  // Appends a finished bot message (an error message when `ok` is false) to the thread; the
  // stored message.
  ChatMessage append_decision_message(const std::string& bot, const std::string& thread, bool ok,
                                      const std::string& text);

  // --- Notices ---
  // Runs one notice turn in the thread, then the thread's queued turns; the stored reply. Throws
  // BotError (BotBusy while the thread answers).
  ChatMessage drive_bot_turn(const std::string& bot, const std::string& thread,
                             const std::string& notice, const ReplyDeltaSink& deltas);
  // Queues a notice (none: look for workers' reports) for the conversation; then call
  // `start_chat_task`.
  void push_conversation_queue(const ConversationKey& key, std::optional<std::string> notice);
  // Delivers the conversation's waiting notices on the chat's pool.
  void start_chat_task(const std::string& bot, const std::string& thread);

  // --- Memory capture ---
  // Counts a person's message that was answered at once while capture is on; the fourth counted
  // since the thread's last archivist run starts one on the chat's pool (answers whether it did).
  bool count_message_for_capture(const std::string& bot, const std::string& thread);
  // One archivist run: the messages of the thread it has not read yet (confidential ones left
  // out) go to the bot's engine, and the lasting facts it answers are filed in the bot's memory.
  // Reports nothing; only a failed engine or an unreadable bot record leaves the messages to be
  // read again.
  void run_memory_archivist(const std::string& bot, const std::string& thread);

  // Settles every bot's stale turns; run once at start-up before commands reach the chat.
  void recover_turns_at_start();

  // The answering set: runs `body` when none of the bot's threads answers, else BotBusy.
  void without_answers(std::string_view bot_id, const std::function<void()>& body) override;
  // Drops the memory-capture counters of a removed bot's threads, or of one removed thread.
  void forget_bot(std::string_view bot_id) override;
  void forget_thread(const std::string& bot, const std::string& thread);
  // Runs `body` under the answering set's lock when the thread does not answer, else BotBusy; no
  // turn can start there meanwhile.
  void without_thread_answer(const std::string& bot, const std::string& thread,
                             const std::function<void()>& body);
  // Runs `body` under the turns lock, so it never sees a turn's files or store half written.
  void with_turns_lock(const std::function<void()>& body);

  // At quit: stops the running turns, claims no further ones, refuses new tasks and waits for
  // the running ones. The destructor does the same.
  void shut_down();

 private:
  struct LiveTurn {
    std::optional<std::string> question_id;
    std::optional<std::string> reply_id;
    std::optional<std::string> request_id;
    bool active = false;
    bool stop_requested = false;
    bool engine_running = false;
  };
  struct Folders {
    HeldFolder bot;
    HeldFolder thread;
  };
  // The thread's answering mark while held; released when dropped unless handed over.
  class AnsweringGuard {
   public:
    AnsweringGuard(BotChat& chat, std::string bot, std::string thread);
    AnsweringGuard(AnsweringGuard&& other) noexcept;
    AnsweringGuard& operator=(AnsweringGuard&&) = delete;
    ~AnsweringGuard();
    // The mark was released by its holder already.
    void hand_over() { chat_ = nullptr; }

   private:
    BotChat* chat_;
    std::string bot_;
    std::string thread_;
  };

  BotChat(std::filesystem::path bots_root, std::shared_ptr<BotEngine> engine);

  // The bot's folder and the thread's; throws BotNotFound, ThreadNotFound.
  Folders folders(const std::string& bot, const std::string& thread);
  // With the answering lock held: marks the thread and gives it a fresh live turn.
  AnsweringGuard mark_answering_locked(const std::string& bot, const std::string& thread);
  // With the answering lock held: takes the mark and the live turn away.
  void unmark_locked(const std::string& key);
  void release_answering(const std::string& bot, const std::string& thread);
  // Starts the chat task when notices wait for the thread whose mark was just released.
  void after_release(const std::string& bot, const std::string& thread);
  // Runs the thread's queued turns one after the other; returns once none is left, with the
  // thread's mark released, and the caller then calls after_release.
  // Runs the queued turns one by one until none is left, then frees the thread. `after_turn`: a
  // turn has just ended, and its end is announced with the next claim or the release.
  void run_queued_turns(AnsweringGuard& guard, const std::string& bot, const std::string& thread,
                        const ReplyDeltaSink& deltas, bool after_turn = false);
  // With the turns lock held: whether the question's turn is private, recorded in the thread's
  // ledger (both ids marked when it is).
  static bool decide_turn_privacy(const HeldFolder& thread, const std::string& question_id);
  // The claimed turn's prompt, engine run and reply, inside the run started at its claim.
  void run_claimed_turn(const Folders& held, const std::string& bot, const std::string& thread,
                        const ChatMessage& question, bool private_turn, ActivityRunGuard& activity,
                        const ReplyDeltaSink& deltas);
  // submit_person_message once the text was checked.
  Submitted submit_checked_message(const std::string& bot, const std::string& thread,
                                   const std::string& text, PersonMessage message, bool may_queue,
                                   const ReplyDeltaSink& deltas);
  Submitted answer_now(AnsweringGuard& guard, const Folders& held, const std::string& bot,
                       const std::string& thread, const std::string& question_id,
                       const ReplyDeltaSink& deltas);
  // The engine's call for the thread's live turn; a stop asked before it started answers an
  // empty stopped reply without calling it.
  EngineReply run_engine_for_turn(const std::string& bot, const std::string& thread,
                                  const std::string& text, const std::optional<EngineImage>& image,
                                  const ReplyDeltaSink& deltas);
  static std::string turn_prompt_header(const BotSettings& settings);
  void run_chat_task(const std::string& bot, const std::string& thread);
  void spawn(std::function<void()> body, const std::string& what);
  // A copy of a write-once slot, taken under the slots' lock.
  template <class Slot>
  Slot slot(const Slot& value) {
    std::lock_guard lock(slots_mutex_);
    return value;
  }

  const std::filesystem::path root_;
  const std::shared_ptr<BotEngine> engine_;

  std::mutex answering_mutex_;
  std::set<std::string> answering_;
  std::mutex live_mutex_;
  std::map<std::string, LiveTurn> live_;

  std::mutex slots_mutex_;
  std::function<void(const std::string&)> turns_notifier_;
  ReplyDeltaSink reply_delta_notifier_;
  std::function<void(const std::string&)> activity_notifier_;
  std::function<void(const std::string&, const ChatMessage&)> message_notifier_;
  ReportHandoff report_handoff_;
  std::function<bool()> capture_switch_;

  // Keyed by the conversation's label.
  std::mutex notices_mutex_;
  std::map<std::string, std::deque<std::optional<std::string>>> notices_;

  // Every read-modify-write of a thread's turns, confidential marks and conversation.
  std::mutex turns_mutex_;

  // Per "<bot>:<thread>": how many messages, counted from the start, the archivist has read, and
  // how many the person sent since its last run. Kept in memory only.
  struct CaptureCounter {
    uint64_t archived = 0;
    uint32_t pending = 0;
  };
  std::mutex capture_mutex_;
  std::map<std::string, CaptureCounter> captures_;
  // Held across an archivist run's engine call and filing: runs of all bots take turns.
  std::mutex archivist_mutex_;

  std::atomic<bool> closing_ = false;

  core::tasks::BlockingPool pool_;
};

}  // namespace vesk::desktop::bots
