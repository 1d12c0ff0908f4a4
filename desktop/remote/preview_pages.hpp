// The in-program browser pages that show previews. The remote state keeps which page shows each
// preview; a page is reused while it exists with the same owner, and pruned once its preview has
// stopped.
//
//   BrowserPageInfo page = open_host_preview_page(state, browser, preview_id, host_id);
//   stop_preview(state.previews, preview_id);
//   prune_preview_pages(state, &browser);   // closes that page
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "desktop/browser/browser_service.hpp"
#include "desktop/remote/host_registry_state.hpp"

namespace vesk::desktop::remote {

// A preview's road to a saved host: each connect reads the host again, so that a changed server
// directory (which replaces the host's entry) is followed. Holds the state weakly, since the state
// holds the preview.
std::shared_ptr<PreviewTransport> saved_host_transport(std::weak_ptr<RemoteState> state,
                                                       std::string host_id);

// The page of a ready preview of the host, owned by "vesk-remote-host:<host id>". Throws the
// host lookup's RemoteRegistryError, PreviewError or browser::BrowserError.
browser::BrowserPageInfo open_host_preview_page(RemoteState& state,
                                                browser::BrowserService& browser,
                                                const std::string& id, const std::string& host_id);

// A preview of `port` of the SSH worktree (reused when one exists), shown in a page the worktree
// owns once it is ready, waiting up to 15 seconds for that. Throws worktrees::TargetError,
// PreviewError or browser::BrowserError.
browser::BrowserPageInfo open_worktree_preview_page(const std::shared_ptr<RemoteState>& state,
                                                    browser::BrowserService& browser,
                                                    const std::string& worktree_path,
                                                    uint16_t port);

// Forgets the page of every preview that has stopped and closes those pages (without a browser,
// only forgets them); a page that fails to close is ignored.
void prune_preview_pages(RemoteState& state, browser::BrowserService* browser);

}  // namespace vesk::desktop::remote
