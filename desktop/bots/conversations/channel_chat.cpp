#include "desktop/bots/conversations/channel_chat.hpp"

#include <algorithm>
#include <deque>
#include <map>

#include "core/error/whole_text.hpp"
#include "core/files/text.hpp"
#include "core/fs/unix_secs.hpp"
#include "core/json/uuid.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/conversations/activity_run.hpp"
#include "desktop/bots/conversations/channel_mentions.hpp"
#include "desktop/bots/conversations/channel_routing.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/prompts.hpp"
#include "desktop/bots/conversations/turn_transcript.hpp"
#include "desktop/bots/registry/conversation_key.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr size_t kMessageCharacters = 4000;

ChatMessage new_message(Author author, std::string text) {
  return ChatMessage{.id = core::json::Uuid::v4().to_string(),
                     .author = author,
                     .text = std::move(text),
                     .at = core::fs::unix_secs_now()};
}

// Forwards the engine's pieces to the sink as the member's.
class SinkObserver final : public TurnObserver {
 public:
  SinkObserver(ChatEventSink& sink, const std::string& author) : sink_(sink), author_(author) {}
  void text_delta(std::string_view piece) override { sink_.reply_delta(author_, piece); }

 private:
  ChatEventSink& sink_;
  const std::string& author_;
};

// Whether the bot's folder is still there; a folder that cannot be read counts as there, and
// its turn tells what is wrong.
bool bot_exists(const std::filesystem::path& root, const std::string& id) {
  try {
    open_bot_folder(root, id);
    return true;
  } catch (const BotError& e) {
    return e.kind() != BotError::Kind::BotNotFound;
  }
}

}  // namespace

std::string channel_key(std::string_view channel_id) {
  return conversation_label(ChannelConversation{std::string(channel_id)});
}

struct ChannelChat::Exchange {
  std::string channel_id;
  ChannelFolder channel;
  ChatEventSink& sink;
  std::vector<Member> members;
  std::vector<ChatMessage> transcript;
  std::deque<std::string> queue;
  // The notices that start the turns of members resumed after an approval, by member.
  std::map<std::string, std::string> notices;
  // The reply of the last resumed turn.
  std::optional<ChatMessage> resumed;
  size_t handoffs = 0;
  bool limit_noted = false;
  std::shared_ptr<StopState> stop;

  const Member* member(const std::string& id) const {
    for (const Member& m : members) {
      if (m.id == id) return &m;
    }
    return nullptr;
  }
  std::vector<ChannelMember> mention_names() const {
    std::vector<ChannelMember> out;
    for (const Member& m : members) out.push_back({m.id, m.name});
    return out;
  }
  // The name a message goes by in the channel's transcripts.
  std::string speaker_name(const ChatMessage& message) const {
    std::vector<ChannelMemberName> names;
    for (const Member& m : members) names.push_back({m.id, m.name});
    return channel_speaker_label(message.author == Author::User,
                                 message.speaker ? &*message.speaker : nullptr, names);
  }
  // The transcript of the working conversation, newest entries kept.
  std::string transcript_text() const {
    TranscriptBuilder builder;
    for (auto it = transcript.rbegin(); it != transcript.rend(); ++it) {
      if (!builder.add_older(it->author == Author::Error, speaker_name(*it), it->text,
                             it->image.has_value())) {
        break;
      }
    }
    return builder.text();
  }
};

ChannelChat::ChannelChat(std::filesystem::path channels, std::filesystem::path bots_root,
                         EngineSource engine, RouterSource router)
    : channels_(std::move(channels)),
      bots_root_(std::move(bots_root)),
      engine_source_(std::move(engine)),
      router_source_(std::move(router)) {}

BotEngine& ChannelChat::engine(std::shared_ptr<BotEngine>& keep) const {
  static NoEngine none;
  keep = engine_source_ ? engine_source_() : nullptr;
  return keep ? *keep : none;
}

std::vector<ChannelChat::Member> ChannelChat::load_members(const ChannelSettings& settings) const {
  std::vector<Member> members;
  for (const std::string& id : settings.members) {
    try {
      BotDetail bot = read_bot_detail(bots_root_, id);
      members.push_back({std::move(bot.id), std::move(bot.name), std::move(bot.provider),
                         std::move(bot.instructions), std::move(bot.team)});
    } catch (const std::exception&) {
      // A member whose bot is gone or unreadable does not answer.
    }
  }
  return members;
}

void ChannelChat::store(Exchange& exchange, const ChatMessage& message) {
  {
    std::lock_guard lock(conversation_mutex_);
    append_messages(exchange.channel.folder, {message});
  }
  exchange.sink.message_added(message);
}

void ChannelChat::store_note(Exchange& exchange, std::string text) {
  store(exchange, new_message(Author::Error, std::move(text)));
}

// The channel's answering mark, given up once: by the exchange's end, else on the way out.
class ChannelChat::BusyMark {
 public:
  BusyMark(ChannelChat& chat, const std::string& id) : chat_(chat), id_(id) {}
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;
  ~BusyMark() {
    if (!released_) chat_.release_busy(id_);
  }
  std::vector<Resume> release() {
    released_ = true;
    return chat_.release_busy(id_);
  }

 private:
  ChannelChat& chat_;
  const std::string& id_;
  bool released_ = false;
};

ChannelFolder ChannelChat::claim_channel(const std::string& channel_id) {
  std::lock_guard lock(busy_mutex_);
  ChannelFolder channel = read_channel(channels_, channel_id);
  if (!busy_.insert(channel_id).second) throw BotError(BotError::Kind::ChannelBusy);
  return channel;
}

std::vector<ChannelChat::Resume> ChannelChat::release_busy(const std::string& channel_id) {
  std::lock_guard lock(busy_mutex_);
  busy_.erase(channel_id);
  std::vector<Resume> left;
  if (auto found = resumes_.find(channel_id); found != resumes_.end()) {
    left = std::move(found->second);
    resumes_.erase(found);
  }
  return left;
}

void ChannelChat::post_channel_message(ChatEventSink& sink, const std::string& channel_id,
                                       const std::string& text) {
  const std::string_view trimmed = core::text::trim(text);
  const size_t characters = core::files::scalar_count(trimmed);
  if (characters < 1 || characters > kMessageCharacters) {
    throw BotError(BotError::Kind::InvalidMessage);
  }
  ChannelFolder channel = claim_channel(channel_id);
  BusyMark busy(*this, channel_id);

  Exchange exchange{channel_id, std::move(channel), sink, {}, {}, {}, {}, {}, 0, false, {}};
  exchange.members = load_members(exchange.channel.settings);
  {
    std::lock_guard lock(conversation_mutex_);
    exchange.transcript = all_messages(exchange.channel.folder);
  }
  const ChatMessage question = new_message(Author::User, std::string(trimmed));
  store(exchange, question);
  exchange.transcript.push_back(question);

  if (exchange.members.empty()) {
    sink.channel_status("idle", std::nullopt, {});
    return;
  }
  sink.channel_status("routing", std::nullopt, {});
  const std::vector<std::string> answerers = choose_answerers(exchange, question.text);
  exchange.queue.assign(answerers.begin(), answerers.end());
  answer_queue(exchange, busy);
}

std::optional<ChatMessage> ChannelChat::resume_member(ChatEventSink& sink,
                                                      const std::string& channel_id,
                                                      const std::string& bot,
                                                      const std::string& notice) {
  std::optional<ChannelFolder> channel;
  {
    std::lock_guard lock(busy_mutex_);
    channel = read_channel(channels_, channel_id);
    if (busy_.contains(channel_id)) {
      resumes_[channel_id].push_back({bot, notice});
      return std::nullopt;
    }
    busy_.insert(channel_id);
  }
  BusyMark busy(*this, channel_id);
  Exchange exchange{channel_id, std::move(*channel), sink, {}, {}, {}, {}, {}, 0, false, {}};
  exchange.members = load_members(exchange.channel.settings);
  if (!exchange.member(bot)) return std::nullopt;
  {
    std::lock_guard lock(conversation_mutex_);
    exchange.transcript = all_messages(exchange.channel.folder);
  }
  exchange.queue.push_back(bot);
  exchange.notices[bot] = notice;
  answer_queue(exchange, busy);
  return std::move(exchange.resumed);
}

void ChannelChat::answer_queue(Exchange& exchange, BusyMark& busy) {
  const std::string& channel_id = exchange.channel_id;
  exchange.stop = std::make_shared<StopState>();
  {
    std::lock_guard lock(stops_mutex_);
    stops_[channel_id] = exchange.stop;
  }
  struct StopGuard {
    ChannelChat& chat;
    const std::string& id;
    ~StopGuard() {
      std::lock_guard lock(chat.stops_mutex_);
      chat.stops_.erase(id);
    }
  };
  {
    StopGuard stop_entry{*this, channel_id};
    while (!exchange.stop->stopped) {
      if (exchange.queue.empty()) {
        // Members resumed while the exchange ran answer after those it asked.
        std::lock_guard lock(busy_mutex_);
        auto found = resumes_.find(channel_id);
        if (found == resumes_.end()) break;
        for (Resume& resume : found->second) {
          exchange.queue.push_back(resume.bot);
          exchange.notices[resume.bot] = std::move(resume.notice);
        }
        resumes_.erase(found);
      }
      const std::string id = exchange.queue.front();
      exchange.queue.pop_front();
      const Member* member = exchange.member(id);
      if (!member) continue;
      if (member_turn(exchange, *member)) break;
    }
    exchange.sink.channel_status("idle", std::nullopt, {});
  }
  // A member resumed after the last look gets its turn in an exchange of its own.
  for (const Resume& resume : busy.release()) {
    try {
      resume_member(exchange.sink, channel_id, resume.bot, resume.notice);
    } catch (const std::exception& e) {
      log::warn(kChannelLog, "could not resume " + resume.bot + " in channel " + channel_id + ": " +
                                 core::error_message(e));
    }
  }
}

std::vector<std::string> ChannelChat::choose_answerers(Exchange& exchange,
                                                       const std::string& text) {
  std::vector<std::string> mentioned = mentioned_members(text, exchange.mention_names());
  if (!mentioned.empty()) return mentioned;
  if (exchange.members.size() == 1) return {exchange.members.front().id};

  if (const std::shared_ptr<const RoomRouter> router =
          router_source_ ? router_source_() : nullptr) {
    RoomRoutingRequest room;
    room.room = exchange.channel.settings.name;
    room.people = {std::string(kPersonLabel)};
    for (const Member& m : exchange.members) {
      room.bots.push_back({m.id, m.name, m.instructions, m.team});
    }
    for (size_t i = 0; i + 1 < exchange.transcript.size(); ++i) {
      const ChatMessage& m = exchange.transcript[i];
      if (m.author != Author::Error) room.recent.push_back({exchange.speaker_name(m), m.text});
    }
    room.message = {std::string(kPersonLabel), text};
    const RoomDecision decision = router->route_channel_message(room);
    if (const auto* picked = std::get_if<room_decision::Picked>(&decision)) return {picked->bot};
    if (std::holds_alternative<room_decision::Everyone>(decision)) {
      std::vector<std::string> all;
      for (const Member& m : exchange.members) all.push_back(m.id);
      return all;
    }
    if (std::holds_alternative<room_decision::Unsure>(decision)) {
      return {exchange.members.front().id};
    }
  }
  return route_by_engine(exchange).value_or(std::vector<std::string>{});
}

std::optional<std::vector<std::string>> ChannelChat::route_by_engine(Exchange& exchange) {
  std::filesystem::path folder = exchange.channel.folder.path();
  const auto has = [&](std::string_view provider) {
    return std::find_if(exchange.members.begin(), exchange.members.end(),
                        [&](const Member& m) { return m.provider == provider; });
  };
  if (has("claude") == exchange.members.end()) {
    if (const auto chatgpt = has("chatgpt"); chatgpt != exchange.members.end()) {
      folder = existing_bot_folder(bots_root_, chatgpt->id);
    }
  }
  std::vector<RoutingMember> members;
  std::vector<std::string> ids;
  for (const Member& m : exchange.members) {
    members.push_back({m.id, m.name, m.instructions, m.team});
    ids.push_back(m.id);
  }
  std::shared_ptr<BotEngine> keep;
  const EngineReply reply = engine(keep).ask(folder, std::string(routing_system_prompt()),
                                             routing_prompt(members, exchange.transcript_text()));
  if (!reply.ok) {
    store_note(exchange, reply.text);
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> answer = routing_answer(reply.text, ids);
  if (!answer) store_note(exchange, std::string(kUndecidedNote));
  return answer;
}

bool ChannelChat::member_turn(Exchange& exchange, const Member& member) {
  std::optional<std::string> notice;
  if (auto found = exchange.notices.find(member.id); found != exchange.notices.end()) {
    notice = std::move(found->second);
    exchange.notices.erase(found);
  }
  // A member deleted since the exchange began has no turn: nothing is shown or written for it.
  if (!bot_exists(bots_root_, member.id)) return false;
  const std::vector<std::string> waiting(exchange.queue.begin(), exchange.queue.end());
  exchange.sink.channel_status("answering", member.id, waiting);

  std::vector<std::string> display_names;
  for (const Member& m : exchange.members) {
    display_names.push_back(m.team ? m.name + " (" + *m.team + ")" : m.name);
  }
  const std::string prompt =
      channel_member_preamble(local_time_now(), member.name, member.team, display_names) +
      "\n\nConversa neste canal, da mais antiga para a mais nova:\n" + exchange.transcript_text() +
      (notice ? "\n\n[Vesk] " + *notice
              : "\n\nResponda à última mensagem, como " + member.name + ".");

  {
    std::lock_guard lock(exchange.stop->mutex);
    exchange.stop->current = member.id;
  }
  const std::string reply_id = core::json::Uuid::v4().to_string();
  ActivityRunGuard activity(start_activity_run(exchange.channel.folder.path(),
                                               channel_key(exchange.channel_id), member.id,
                                               reply_id, false, activity_notify_));
  std::shared_ptr<BotEngine> keep;
  BotEngine& answering = engine(keep);
  SinkObserver observer(exchange.sink, member.id);
  const EngineReply outcome = with_activity_context(activity.handle(), [&] {
    // A stop that came before the engine ran this member's turn stops it before it starts.
    if (exchange.stop->stopped) return EngineReply{"", true, true};
    return answering.reply(BotConversation::of_channel(member.id, exchange.channel_id), prompt,
                           observer);
  });
  {
    std::lock_guard lock(exchange.stop->mutex);
    exchange.stop->current.reset();
  }
  // Deleted while it answered: its reply goes with it.
  if (!bot_exists(bots_root_, member.id)) {
    finish_turn_activity(activity, true, false);
    return false;
  }

  ChatMessage reply =
      new_message(outcome.stopped || outcome.ok ? Author::Bot : Author::Error, outcome.text);
  reply.id = reply_id;
  reply.speaker = member.id;
  reply.stopped = outcome.stopped;

  std::vector<std::string> left_out;
  if (outcome.ok && !outcome.stopped) {
    for (const std::string& id : mentioned_members(outcome.text, exchange.mention_names())) {
      if (id == member.id || std::find(waiting.begin(), waiting.end(), id) != waiting.end()) {
        continue;
      }
      if (exchange.handoffs < kHandoffLimit) {
        exchange.queue.push_back(id);
        ++exchange.handoffs;
      } else {
        left_out.push_back(exchange.member(id)->name);
      }
    }
  }
  store(exchange, reply);
  finish_turn_activity(activity, outcome.stopped, outcome.ok);
  exchange.transcript.push_back(reply);
  if (notice) exchange.resumed = reply;

  if (!left_out.empty() && !exchange.limit_noted) {
    exchange.limit_noted = true;
    store_note(exchange, handoff_limit_note(left_out));
  }
  return outcome.stopped;
}

bool ChannelChat::stop_channel(const std::string& channel_id) {
  std::shared_ptr<StopState> state;
  {
    std::lock_guard lock(stops_mutex_);
    const auto found = stops_.find(channel_id);
    if (found == stops_.end()) return false;
    state = found->second;
  }
  state->stopped = true;
  std::optional<std::string> current;
  {
    std::lock_guard lock(state->mutex);
    current = state->current;
  }
  if (current) {
    std::shared_ptr<BotEngine> keep;
    engine(keep).stop(BotConversation::of_channel(*current, channel_id));
  }
  return true;
}

void ChannelChat::delete_channel_when_idle(const std::string& channel_id) {
  std::lock_guard lock(busy_mutex_);
  if (busy_.count(channel_id)) throw BotError(BotError::Kind::ChannelBusy);
  delete_channel(channels_, channel_id);
}

std::vector<ChatMessage> ChannelChat::channel_conversation(const std::string& channel_id) {
  const ChannelFolder channel = read_channel(channels_, channel_id);
  std::lock_guard lock(conversation_mutex_);
  return all_messages(channel.folder);
}

ConversationPage ChannelChat::channel_conversation_page(const std::string& channel_id,
                                                        const PageQuery& query) {
  const ChannelFolder channel = read_channel(channels_, channel_id);
  std::lock_guard lock(conversation_mutex_);
  return read_conversation_page(channel.folder, query);
}

std::optional<ChatMessage> ChannelChat::post_access_request(const std::string& bot,
                                                            const std::string& channel_id,
                                                            AccessRequest request,
                                                            const std::string& text) {
  const ChannelFolder channel = read_channel(channels_, channel_id);
  // A member's reply gets its id only once written, so a request is never tied to it: the
  // person sees and answers it at once.
  ChatMessage posted = pending_request_message(std::move(request), text, std::nullopt);
  posted.speaker = bot;
  {
    std::lock_guard lock(conversation_mutex_);
    if (access_request_waits(all_messages(channel.folder), *posted.request, posted.speaker,
                             std::nullopt)) {
      return std::nullopt;
    }
    append_messages(channel.folder, {posted});
  }
  if (message_notify_) message_notify_(channel_id, posted);
  return posted;
}

AccessAnswer ChannelChat::answer_access_request(
    const std::string& bot, const std::string& message_id, AccessState answer,
    const std::function<std::string(const AccessRequest&)>& grant) {
  for (const ChannelSummary& summary : list_channels(channels_)) {
    if (std::find(summary.members.begin(), summary.members.end(), bot) == summary.members.end()) {
      continue;
    }
    const ChannelFolder channel = read_channel(channels_, summary.id);
    std::lock_guard lock(conversation_mutex_);
    std::vector<ChatMessage> messages = all_messages(channel.folder);
    const bool holds = std::any_of(messages.begin(), messages.end(), [&](const ChatMessage& m) {
      return m.id == message_id && m.speaker == bot;
    });
    if (!holds) continue;
    AccessAnswer result = record_access_answer(messages, message_id, bot, answer, grant);
    replace_messages(channel.folder, messages);
    result.channel = summary.id;
    return result;
  }
  throw BotError(BotError::Kind::AccessRequestNotFound);
}

void ChannelChat::leave_channels(std::string_view bot_id) {
  remove_member_from_channels(channels_, bot_id);
}

ActivitySnapshot ChannelChat::channel_activity_snapshot(const std::string& channel_id,
                                                        std::optional<uint32_t> after,
                                                        const std::vector<std::string>& reply_ids) {
  const ChannelFolder channel = read_channel(channels_, channel_id);
  try {
    return read_activity_snapshot(channel.folder.path(), after, reply_ids);
  } catch (const std::exception& e) {
    throw BotError(BotError::Kind::ConversationDatabase, ipc::error_message(e));
  }
}

}  // namespace vesk::desktop::bots
