// Makes the program's one connector catalog over `<home>/bots/bot-catalog-accounts.json` and its
// table of pending sign-ins, gives the catalog's requests the sign-in flows and credential
// operations, links the bot connections to it, and registers the store (`catalog`) and the
// sign-ins.
#pragma once

#include <filesystem>
#include <memory>

#include "desktop/bots/catalog/requests.hpp"
#include "desktop/bots/catalog/sign_in.hpp"
#include "desktop/ipc/app_handle.hpp"

namespace vesk::desktop::bots {

// The requests' flows over the sign-in table and the credential operations.
std::shared_ptr<CatalogFlows> catalog_flows_of(std::shared_ptr<CatalogSignIns> sign_ins);

// After the sealer and the bot connections are registered; touches no file.
void start_catalog(ipc::AppHandle& app, const std::filesystem::path& home);

}  // namespace vesk::desktop::bots
