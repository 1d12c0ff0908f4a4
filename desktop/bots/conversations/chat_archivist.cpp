// The memory archivist: every few answered messages of the person, the part of a direct thread
// not read yet goes to the bot's engine, which answers the lasting facts to keep; they are filed
// as memory or topic notes. It reads the thread from its newest message back, only as far as the
// transcript reaches.
#include <cstdio>

#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/confidential_marks.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/prompts.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/conversations/turn_transcript.hpp"
#include "desktop/bots/home/memory_capture.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {
namespace {

// More counted messages than this start a run.
constexpr uint32_t kMessagesPerRun = 3;

}  // namespace

bool BotChat::count_message_for_capture(const std::string& bot, const std::string& thread) {
  const std::function<bool()> capture_on = slot(capture_switch_);
  if (!capture_on || !capture_on()) return false;
  bool start = false;
  {
    std::lock_guard counters(capture_mutex_);
    start = ++captures_[chat_answer_key(bot, thread)].pending > kMessagesPerRun;
  }
  if (start) {
    spawn([this, bot, thread] { run_memory_archivist(bot, thread); },
          "the memory archivist of " + thread_chat_key(bot, thread));
  }
  return start;
}

void BotChat::forget_bot(std::string_view bot_id) {
  std::lock_guard counters(capture_mutex_);
  std::erase_if(captures_,
                [&](const auto& entry) { return is_answer_of_bot(entry.first, bot_id); });
}

void BotChat::forget_thread(const std::string& bot, const std::string& thread) {
  std::lock_guard counters(capture_mutex_);
  captures_.erase(chat_answer_key(bot, thread));
}

void BotChat::run_memory_archivist(const std::string& bot, const std::string& thread) {
  const std::string key = chat_answer_key(bot, thread);
  uint64_t archived = 0;
  {
    std::lock_guard counters(capture_mutex_);
    auto counter = captures_.find(key);
    if (counter == captures_.end()) return;
    counter->second.pending = 0;
    archived = counter->second.archived;
  }
  {
    std::lock_guard answering(answering_mutex_);
    if (answering_.contains(key)) return;
  }
  try {
    const Folders held = folders(bot, thread);
    BotSettings settings;
    bool settings_read = false;
    try {
      settings = read_bot_json_in(held.bot);
      settings_read = true;
    } catch (const std::exception&) {
      // Without the bot's name there is no transcript; the mark stays where it was.
    }
    // The unread stretch, newest back: the transcript takes what fits, and the walk goes on only
    // to learn whether the person wrote any of it.
    TranscriptBuilder transcript;
    bool from_person = false;
    uint64_t count = 0;
    {
      std::lock_guard turns(turns_mutex_);
      const Ledger ledger = read_confidential_marks(held.thread);
      count = visit_all_newest_first(held.thread, [&](const ChatMessage& message, uint64_t at) {
        if (at < archived) return false;
        if (ledger.is_marked(message.id)) return true;
        if (message.author == Author::User) from_person = true;
        if (settings_read && !transcript.full()) {
          transcript.add_older(message.author == Author::Error,
                               speaker_label(message.author == Author::User, settings.name),
                               message.text, message.image.has_value());
        }
        return !from_person || !transcript.full();
      });
    }
    if (from_person) {
      if (!settings_read) return;
      std::lock_guard archivist(archivist_mutex_);
      const std::optional<size_t> filed =
          capture_memory(held.bot, transcript.text(), local_date_today(),
                         [this](const HeldFolder& folder, std::string_view instructions,
                                std::string_view input) -> std::optional<std::string> {
                           const EngineReply answer = engine_->ask(
                               folder.path(), std::string(instructions), std::string(input));
                           if (!answer.ok) return std::nullopt;
                           return answer.text;
                         });
      if (!filed) return;
      log::info(kBotChatLog,
                "memory capture: " + bot + " filed " + std::to_string(*filed) + " note(s)");
    }
    std::lock_guard counters(capture_mutex_);
    // A thread forgotten meanwhile keeps no counter.
    if (auto counter = captures_.find(key); counter != captures_.end()) {
      counter->second.archived = count;
    }
  } catch (const std::exception&) {
    // A run reports nothing; the same messages are read by the next one.
  }
}

}  // namespace vesk::desktop::bots
