#include "desktop/browser/browser_windows.hpp"

#include <vector>

#include "desktop/browser/browser_service.hpp"

namespace vesk::desktop::browser {

void LabelTableWindows::detached_page_window(uint32_t page) {
  if (refusal_) throw BrowserError::window_failed(*refusal_);
  std::lock_guard guard(lock_);
  page_windows_.insert(page);
}

void LabelTableWindows::close_page_window(uint32_t page) {
  {
    std::lock_guard guard(lock_);
    if (page_windows_.erase(page) == 0) return;
  }
  destroyed(page);
}

void LabelTableWindows::close_page_windows() {
  std::vector<uint32_t> pages;
  {
    std::lock_guard guard(lock_);
    pages.assign(page_windows_.begin(), page_windows_.end());
  }
  for (uint32_t page : pages) close_page_window(page);
}

void LabelTableWindows::place_view(const std::string& label, uint32_t page, ViewRect rect) {
  auto service = service_.lock();
  if (!service) return;
  std::lock_guard guard(views_lock_);
  views_.attach(*service, label, page, view_placement(rect.x, rect.y, rect.width, rect.height, 1),
                1);
}

void LabelTableWindows::hide_view(const std::string& label) {
  auto service = service_.lock();
  if (!service) return;
  std::lock_guard guard(views_lock_);
  views_.detach(*service, label);
}

SharedPointerSlot LabelTableWindows::pointer_of(const std::string& label) {
  std::lock_guard guard(views_lock_);
  const ViewAttachments::Attachment* attached = views_.find(label);
  return attached ? attached->pointer : nullptr;
}

void LabelTableWindows::destroyed(uint32_t page) {
  auto service = service_.lock();
  if (!service) return;
  {
    std::lock_guard guard(views_lock_);
    views_.detach(*service, "browser-page-" + std::to_string(page));
  }
  try {
    service->attach_page(page);
  } catch (const BrowserError&) {
    // The page went before its window.
  }
}

}  // namespace vesk::desktop::browser
