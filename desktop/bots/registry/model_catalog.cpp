#include "desktop/bots/registry/model_catalog.hpp"

#include <utility>

namespace vesk::desktop::bots {

BotModelCatalog ready_model_catalog(std::vector<ModelOption> models) {
  return BotModelCatalog{std::move(models), ModelCatalogState::Ready, std::nullopt};
}

BotModelCatalog empty_model_catalog(ModelCatalogState state, std::string detail) {
  if (state == ModelCatalogState::Ready) state = ModelCatalogState::Unavailable;
  return BotModelCatalog{{}, state, std::move(detail)};
}

BotModelCatalog unsupported_model_catalog() {
  return empty_model_catalog(ModelCatalogState::Unsupported,
                             std::string(kUnsupportedProviderDetail));
}

}  // namespace vesk::desktop::bots
