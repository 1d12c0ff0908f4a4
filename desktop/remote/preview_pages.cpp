#include "desktop/remote/preview_pages.hpp"

#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/worktrees/worktree_target.hpp"

namespace vesk::desktop::remote {

using namespace std::chrono_literals;
using browser::BrowserPageInfo;
using browser::PageOwner;

namespace {

constexpr auto kConnectWait = 15s;
constexpr auto kLookEvery = 100ms;

// The recorded page of the preview when it still exists with this owner.
std::optional<BrowserPageInfo> recorded_page(RemoteState& state, browser::BrowserService& browser,
                                             const std::string& id, const PageOwner& owner) {
  const auto found = state.preview_pages.find(id);
  if (found == state.preview_pages.end()) return std::nullopt;
  std::optional<BrowserPageInfo> page = browser.page_info(found->second);
  if (!page || page->owner != owner) return std::nullopt;
  return page;
}

// Closes a page the preview no longer uses; a page the browser cannot close is left to it.
void close_quietly(browser::BrowserService& browser, uint32_t page) {
  try {
    browser.close_page(page);
  } catch (const std::exception&) {
  }
}

// Records the page for the preview; a different page recorded before is closed.
void record_page(RemoteState& state, browser::BrowserService& browser, const std::string& id,
                 uint32_t page) {
  const auto [slot, added] = state.preview_pages.try_emplace(id, page);
  if (added || slot->second == page) return;
  close_quietly(browser, std::exchange(slot->second, page));
}

std::optional<RemotePreview> find_preview(PreviewRegistry& previews, const std::string& id) {
  try {
    return get_preview(previews, id);
  } catch (const PreviewError&) {
    return std::nullopt;
  }
}

bool is_ready(PreviewRegistry& previews, const std::string& id) {
  const std::optional<RemotePreview> now = find_preview(previews, id);
  return now && now->state == RemotePreviewState::Ready;
}

}  // namespace

std::shared_ptr<PreviewTransport> saved_host_transport(std::weak_ptr<RemoteState> state,
                                                       std::string host_id) {
  return host_preview_transport([state = std::move(state), host_id = std::move(host_id)] {
    const auto now = state.lock();
    if (now == nullptr) throw PreviewError("The connection to the host was lost.");
    return host_server_entry(*now, now->registry.get_remote_host(host_id));
  });
}

BrowserPageInfo open_host_preview_page(RemoteState& state, browser::BrowserService& browser,
                                       const std::string& id, const std::string& host_id) {
  const RemotePreview preview = preview_for_host(state.registry, state.previews, id, host_id);
  std::lock_guard held(state.preview_pages_mutex);
  const PageOwner owner = browser::page_owner::Workspace{"vesk-remote-host:" + host_id};
  if (std::optional<BrowserPageInfo> page = recorded_page(state, browser, id, owner)) {
    preview_for_host(state.registry, state.previews, id, host_id);
    return *page;
  }
  BrowserPageInfo page = browser.open_page(owner, preview.url);
  try {
    preview_for_host(state.registry, state.previews, id, host_id);
  } catch (...) {
    close_quietly(browser, page.id);
    throw;
  }
  record_page(state, browser, id, page.id);
  return page;
}

BrowserPageInfo open_worktree_preview_page(const std::shared_ptr<RemoteState>& state,
                                           browser::BrowserService& browser,
                                           const std::string& worktree_path, uint16_t port) {
  const worktrees::WorktreeTarget target = worktrees::resolve_remote_worktree(
      state.get(), worktree_path, worktrees::kSshWorktreesUnavailable);
  const auto* remote = std::get_if<worktrees::RemoteWorktree>(&target);
  if (remote == nullptr) throw worktrees::TargetError("This worktree is not on an SSH host");
  const std::string id = open_preview_listener(state->previews, remote->host_id,
                                               saved_host_transport(state, remote->host_id), port)
                             .id;
  const PageOwner owner = browser::page_owner::Workspace{worktree_path};
  const auto deadline = std::chrono::steady_clock::now() + kConnectWait;
  for (;;) {
    const std::optional<RemotePreview> preview = find_preview(state->previews, id);
    if (preview && preview->state == RemotePreviewState::Ready) {
      {
        std::lock_guard held(state->preview_pages_mutex);
        std::optional<BrowserPageInfo> page = recorded_page(*state, browser, id, owner);
        if (page && is_ready(state->previews, id)) return *page;
      }
      BrowserPageInfo page = browser.open_page(owner, preview->url);
      if (!is_ready(state->previews, id)) {
        close_quietly(browser, page.id);
        throw PreviewError("The preview tunnel did not stay connected.");
      }
      std::lock_guard held(state->preview_pages_mutex);
      record_page(*state, browser, id, page.id);
      return page;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      if (preview && preview->detail) throw PreviewError(*preview->detail);
      throw PreviewError("The preview tunnel did not connect.");
    }
    std::this_thread::sleep_for(kLookEvery);
  }
}

void prune_preview_pages(RemoteState& state, browser::BrowserService* browser) {
  std::vector<uint32_t> gone;
  {
    std::lock_guard held(state.preview_pages_mutex);
    std::set<std::string> open;
    for (const RemotePreview& preview : list_previews(state.previews)) open.insert(preview.id);
    std::erase_if(state.preview_pages, [&](const auto& entry) {
      if (open.contains(entry.first)) return false;
      gone.push_back(entry.second);
      return true;
    });
  }
  if (browser == nullptr) return;
  for (const uint32_t page : gone) close_quietly(*browser, page);
}

}  // namespace vesk::desktop::remote
