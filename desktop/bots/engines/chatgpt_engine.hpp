// The front door of the ChatGPT engine: the checks made before a turn runs, the choice of the
// model, and the models the signed-in account may use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop/bots/conversations/engine.hpp"
#include "desktop/bots/engines/chatgpt_turn.hpp"
#include "desktop/bots/registry/model_catalog.hpp"

namespace vesk::desktop::bots {

// Why no access token can be had: the catalog state it stands for and a sentence for the person.
struct ChatGptCredentialFailure {
  ModelCatalogState state = ModelCatalogState::Unavailable;
  std::string message;
};

// The person's ChatGPT account as the engine asks it.
class ChatGptAccount {
 public:
  virtual ~ChatGptAccount() = default;
  // A valid access token (refreshed when needed), or why there is none. Blocks.
  virtual std::variant<std::string, ChatGptCredentialFailure> ensure_credentials() = 0;
  // Whether ChatGPT plan usage is switched on in the settings now.
  virtual bool plan_usage_enabled() = 0;
};

struct ChatGptEngineContext {
  ChatGptService service;
  std::shared_ptr<ChatGptAccount> account;
};

struct ChatGptModel {
  std::string slug;
  std::string display_name;
  std::optional<std::string> description;
  bool operator==(const ChatGptModel&) const = default;
};

// The account's listed models in the service's order, or the sentence of the failure.
std::variant<std::vector<ChatGptModel>, std::string> list_chatgpt_models(
    const ChatGptService& service, const std::string& access_token);

// The models for the bot's picker; never fails as a whole.
BotModelCatalog chatgpt_model_catalog(const ChatGptEngineContext& context);

// Runs one turn. `model` is the bot's model; without one the account's first listed model serves.
// A failure answers its sentence with `ok` false and drops the reply gathered so far; a stopped
// turn answers what arrived until then.
EngineReply chatgpt_engine_request(const ChatGptEngineContext& context,
                                   const std::optional<std::string>& model,
                                   ChatGptTurnRequest request, ChatGptReply& reply,
                                   const ChatGptTurnTools* tools);

}  // namespace vesk::desktop::bots
