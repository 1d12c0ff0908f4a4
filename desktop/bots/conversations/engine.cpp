#include "desktop/bots/conversations/engine.hpp"

namespace vesk::desktop::bots {

std::string BotConversation::thread_key() const {
  return channel ? "ch-" + id : id;
}

std::string BotConversation::conversation_key() const {
  return "bot:" + bot + ":" + thread_key();
}

namespace {
EngineReply no_engine() {
  return EngineReply{std::string(kNoEngineText), false, false};
}
}  // namespace

EngineReply NoEngine::reply(const BotConversation&, const std::string&, TurnObserver&) {
  return no_engine();
}

EngineReply NoEngine::ask(const std::filesystem::path&, const std::string&, const std::string&) {
  return no_engine();
}

EngineReply NoEngine::reply_with_image(const BotConversation&, const std::string&, bool,
                                       const std::optional<EngineImage>&, TurnObserver&) {
  return no_engine();
}

EngineReply NoEngine::reply_private(const BotConversation&, const std::string&, bool,
                                    TurnObserver&) {
  return no_engine();
}

}  // namespace vesk::desktop::bots
