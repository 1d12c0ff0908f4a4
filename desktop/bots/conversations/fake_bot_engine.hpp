// An engine that answers from a reply file instead of a provider, for tests: unit tests build it
// directly, and a windowless program started with VESK_FAKE_BOT_ENGINE=<file> answers every bot
// with it. The file is read afresh at every call:
//
//   {"replies": [{"bot": "ana", "endsWith": "hello", "text": "Hi there", "delayMs": 400,
//                 "ok": true, "tools": ["Read", "Bash"], "request": {"kind": "commands", ...}}]}
//
// A call takes the first entry whose `bot` and `endsWith` (each when given) match the turn's bot
// and the end of its prompt; with none, the answer is a failure. Its `tools` become finished steps
// of the turn's activity, its `request` an access request in the conversation carrying `text`;
// then `text` streams to the observer in word pieces (joined, exactly `text`) spread over
// `delayMs`. The answer is {text, ok (default true), not stopped}; a stop answers at once with the
// pieces written so far, stopped. `ask` matches alike (its bot is the folder's name) and answers
// unstreamed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/conversations/engine.hpp"
#include "desktop/bots/registry/access.hpp"

namespace vesk::desktop::bots {

struct FakeReply {
  std::optional<std::string> bot;
  std::optional<std::string> ends_with;
  std::string text;
  uint32_t delay_ms = 0;
  bool ok = true;
  std::vector<std::string> tools;
  std::optional<AccessRequest> request;
};
// clang-format off
VESK_JSON_RECORD(FakeReply, .module("vesk_ide_lib::bots::fake_bot_engine").defaults()
    .fields(VESK_FIELD(bot), VESK_FIELD(ends_with), VESK_FIELD(text), VESK_FIELD(delay_ms),
            VESK_FIELD(ok), VESK_FIELD(tools), VESK_FIELD(request)))
// clang-format on

struct FakeReplies {
  std::vector<FakeReply> replies;
};
// clang-format off
VESK_JSON_RECORD(FakeReplies, .module("vesk_ide_lib::bots::fake_bot_engine").defaults()
    .fields(VESK_FIELD(replies)))
// clang-format on

// What the fake does beside answering; each hook may be empty.
struct FakeEngineHooks {
  // A tool the turn used, called on the turn's thread before the text streams.
  std::function<void(const std::string& tool)> tool_used;
  // An access request the turn raised, with the text of its message.
  std::function<void(const BotConversation&, const AccessRequest&, const std::string& text)>
      request_raised;
};

// Splits a text into the pieces it streams in: each word with the white space after it, leading
// white space joined to the first. The pieces join to exactly the text.
std::vector<std::string> word_pieces(std::string_view text);

class FakeBotEngine final : public BotEngine {
 public:
  explicit FakeBotEngine(std::filesystem::path replies_file, FakeEngineHooks hooks = {});

  EngineReply reply(const BotConversation& conversation, const std::string& text,
                    TurnObserver& observer) override;
  EngineReply ask(const std::filesystem::path& folder, const std::string& system_prompt,
                  const std::string& prompt) override;
  bool stop(const BotConversation& conversation) override;
  EngineReply reply_with_image(const BotConversation& conversation, const std::string& text,
                               bool private_restart, const std::optional<EngineImage>& image,
                               TurnObserver& observer) override;
  EngineReply reply_private(const BotConversation& conversation, const std::string& text,
                            bool private_restart, TurnObserver& observer) override;

  // Replaces the hooks; set before the first turn.
  void set_hooks(FakeEngineHooks hooks) { hooks_ = std::move(hooks); }

 private:
  struct StopFlag {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
  };

  // The matching entry, or the failure text.
  std::variant<FakeReply, std::string> find_reply(const std::string& bot,
                                                  const std::string& prompt);
  EngineReply run_turn(const BotConversation& conversation, const std::string& text,
                       TurnObserver& observer);

  const std::filesystem::path file_;
  FakeEngineHooks hooks_;
  std::mutex running_mutex_;
  std::map<std::string, std::shared_ptr<StopFlag>> running_;
};

}  // namespace vesk::desktop::bots
