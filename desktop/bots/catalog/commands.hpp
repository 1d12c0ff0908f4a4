// The connector catalog's front-end command, `bots_catalog`: one CatalogRequest in, the
// CatalogView out, from the main window only; a request that changed a bot's grants announces
// the GitHub event connections that may use them.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

void register_catalog_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::bots
