// What the page views tell the service: the size they show a page at, and whether the main window's
// view is shown, which decides whether its page renders.
#include "desktop/browser/browser_service.hpp"

namespace vesk::desktop::browser {

namespace protocol = browser_protocol;

void BrowserService::set_view_size(uint32_t page, uint32_t width, uint32_t height, float scale) {
  std::shared_ptr<HostLink> link;
  const ViewSize size{width, height, scale};
  {
    std::lock_guard guard(state_lock_);
    state_.view_size = size;
    auto it = state_.pages.find(page);
    if (it == state_.pages.end()) return;
    it->second.size = size;
    if (it->second.created) link = state_.link;
  }
  if (!link) return;
  try {
    link->send(protocol::to_host::Page{page, protocol::command::Resize{width, height, scale}});
  } catch (const HostLinkError&) {
  }
}

bool BrowserService::is_detached(uint32_t page) {
  std::lock_guard guard(state_lock_);
  auto it = state_.pages.find(page);
  return it != state_.pages.end() && it->second.detached;
}

void BrowserService::set_main_view_shown(bool shown) {
  std::optional<uint32_t> current;
  {
    std::lock_guard guard(state_lock_);
    state_.main_view_shown = shown;
    current = state_.current_page;
  }
  if (current) push_visibility(*current);
}

}  // namespace vesk::desktop::browser
