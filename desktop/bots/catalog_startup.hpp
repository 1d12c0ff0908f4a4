// Makes the program's one connector catalog store over `<home>/bots/bot-catalog-accounts.json`
// and registers it (`catalog`) for the catalog's command and the bots' connector tools.
#pragma once

#include <filesystem>

#include "desktop/ipc/app_handle.hpp"

namespace vesk::desktop::bots {

// After the sealer is registered; touches no file.
void start_catalog(ipc::AppHandle& app, const std::filesystem::path& home);

}  // namespace vesk::desktop::bots
