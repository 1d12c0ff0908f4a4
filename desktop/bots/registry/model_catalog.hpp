// The models a bot's provider offers, as the model picker asks for them: the list, and a state
// saying why it may be empty with a sentence for the person. Built per request, never stored.
// The providers' readers fill it only through the three makers below, so a catalog has models
// exactly when it is ready, and a detail exactly when it is not.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::desktop::bots {

struct ModelOption {
  std::string id;    // stored as the bot's model
  std::string name;  // shown to the person
  std::optional<std::string> description;
  bool operator==(const ModelOption&) const = default;
};
VESK_JSON_RECORD(ModelOption,
                 .module("vesk_ide_lib::bots::model_catalog")
                     .fields(VESK_FIELD(id), VESK_FIELD(name), VESK_FIELD(description)))

enum class ModelCatalogState {
  Ready,        // the provider's list was read
  Disabled,     // the provider is switched off in the settings
  SignedOut,    // the person must sign in first
  Unavailable,  // reading the list failed
  Unsupported,  // a provider the program does not serve
};
VESK_JSON_UNIT_ENUM(ModelCatalogState,
                    .module("vesk_ide_lib::bots::model_catalog")
                        .variants(VESK_UNIT(Ready), VESK_UNIT(Disabled), VESK_UNIT(SignedOut),
                                  VESK_UNIT(Unavailable), VESK_UNIT(Unsupported)))

struct BotModelCatalog {
  std::vector<ModelOption> models;
  ModelCatalogState state = ModelCatalogState::Ready;
  std::optional<std::string> detail;
  bool operator==(const BotModelCatalog&) const = default;
};
VESK_JSON_RECORD(BotModelCatalog,
                 .module("vesk_ide_lib::bots::model_catalog")
                     .fields(VESK_FIELD(models), VESK_FIELD(state), VESK_FIELD(detail)))

// The detail of a ChatGPT provider switched off in the settings.
inline constexpr std::string_view kChatGptDisabledDetail =
    "Turn on ChatGPT plan usage in Settings → Bots & accounts.";
// The detail of a provider the program does not serve.
inline constexpr std::string_view kUnsupportedProviderDetail =
    "This bot provider is not available in Vesk.";

// The provider's models, in its order.
BotModelCatalog ready_model_catalog(std::vector<ModelOption> models);
// No models, with the state and the sentence that explains it; a Ready state here is a
// programming error and reads as Unavailable.
BotModelCatalog empty_model_catalog(ModelCatalogState state, std::string detail);
// The catalog of a provider name that is neither claude nor chatgpt.
BotModelCatalog unsupported_model_catalog();

}  // namespace vesk::desktop::bots
