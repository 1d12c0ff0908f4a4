#include "desktop/bots/conversations/fake_bot_engine.hpp"

#include <chrono>
#include <fstream>
#include <sstream>

namespace vesk::desktop::bots {
namespace json = vesk::core::json;

std::vector<std::string> word_pieces(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at;
    // Leading white space belongs to the first piece, trailing white space to its word.
    while (end < text.size() && is_space(text[end])) ++end;
    while (end < text.size() && !is_space(text[end])) ++end;
    while (end < text.size() && is_space(text[end])) ++end;
    pieces.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

FakeBotEngine::FakeBotEngine(std::filesystem::path replies_file, FakeEngineHooks hooks)
    : file_(std::move(replies_file)), hooks_(std::move(hooks)) {}

std::variant<FakeReply, std::string> FakeBotEngine::find_reply(const std::string& bot,
                                                               const std::string& prompt) {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return std::string("the fake engine's reply file cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  FakeReplies replies;
  try {
    replies = json::from_str<FakeReplies>(text.str());
  } catch (const json::Error& error) {
    return std::string("the fake engine's reply file is not valid: ") + error.message();
  }
  for (FakeReply& entry : replies.replies) {
    if (entry.bot && *entry.bot != bot) continue;
    if (entry.ends_with && !std::string_view(prompt).ends_with(*entry.ends_with)) continue;
    return std::move(entry);
  }
  return std::string("the fake engine has no reply for this turn");
}

EngineReply FakeBotEngine::run_turn(const BotConversation& conversation, const std::string& text,
                                    TurnObserver& observer) {
  auto found = find_reply(conversation.bot, text);
  if (auto* failure = std::get_if<std::string>(&found)) return EngineReply{*failure, false, false};
  const FakeReply& entry = std::get<FakeReply>(found);

  const std::string key = conversation.conversation_key();
  auto flag = std::make_shared<StopFlag>();
  {
    std::lock_guard lock(running_mutex_);
    running_[key] = flag;
  }
  for (const std::string& tool : entry.tools) {
    if (hooks_.tool_used) hooks_.tool_used(tool);
  }
  if (entry.request && hooks_.request_raised) {
    hooks_.request_raised(conversation, *entry.request, entry.text);
  }

  const std::vector<std::string> pieces = word_pieces(entry.text);
  const auto pause = std::chrono::milliseconds(entry.delay_ms) / std::max<size_t>(pieces.size(), 1);
  std::string written;
  bool stopped = false;
  auto wait_or_stop = [&] {
    std::unique_lock lock(flag->mutex);
    return flag->changed.wait_for(lock, pause, [&] { return flag->stopped; });
  };
  if (pieces.empty()) stopped = wait_or_stop();
  for (const std::string& piece : pieces) {
    if (stopped || (stopped = wait_or_stop())) break;
    observer.text_delta(piece);
    written += piece;
  }
  {
    std::lock_guard lock(running_mutex_);
    auto it = running_.find(key);
    if (it != running_.end() && it->second == flag) running_.erase(it);
  }
  if (stopped) return EngineReply{written, true, true};
  return EngineReply{entry.text, entry.ok, false};
}

EngineReply FakeBotEngine::reply(const BotConversation& conversation, const std::string& text,
                                 TurnObserver& observer) {
  return run_turn(conversation, text, observer);
}

EngineReply FakeBotEngine::ask(const std::filesystem::path& folder, const std::string&,
                               const std::string& prompt) {
  auto found = find_reply(folder.filename().string(), prompt);
  if (auto* failure = std::get_if<std::string>(&found)) return EngineReply{*failure, false, false};
  const FakeReply& entry = std::get<FakeReply>(found);
  return EngineReply{entry.text, entry.ok, false};
}

bool FakeBotEngine::stop(const BotConversation& conversation) {
  std::shared_ptr<StopFlag> flag;
  {
    std::lock_guard lock(running_mutex_);
    auto it = running_.find(conversation.conversation_key());
    if (it == running_.end()) return false;
    flag = it->second;
  }
  {
    std::lock_guard lock(flag->mutex);
    flag->stopped = true;
  }
  flag->changed.notify_all();
  return true;
}

EngineReply FakeBotEngine::reply_with_image(const BotConversation& conversation,
                                            const std::string& text, bool private_restart,
                                            const std::optional<EngineImage>&,
                                            TurnObserver& observer) {
  return reply_private(conversation, text, private_restart, observer);
}

EngineReply FakeBotEngine::reply_private(const BotConversation& conversation,
                                         const std::string& text, bool private_restart,
                                         TurnObserver& observer) {
  if (private_restart) {
    return EngineReply{"This private turn cannot be restarted. Start a new chat to continue.",
                       false, false};
  }
  return run_turn(conversation, text, observer);
}

}  // namespace vesk::desktop::bots
