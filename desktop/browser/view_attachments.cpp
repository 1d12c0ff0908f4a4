#include "desktop/browser/view_attachments.hpp"

#include "desktop/browser/browser_service.hpp"

namespace vesk::desktop::browser {

void ViewAttachments::attach(BrowserService& service, const std::string& label, uint32_t page,
                             const ViewPlacement& placed, int scale) {
  service.set_view_size(page, placed.page_width, placed.page_height, static_cast<float>(scale));
  attached_[label] = Attachment{page, service.pointer_state_of(page)};
  if (label == "main" && !service.is_detached(page)) service.set_main_view_shown(true);
}

void ViewAttachments::detach(BrowserService& service, const std::string& label) {
  auto found = attached_.find(label);
  if (found == attached_.end()) return;
  const uint32_t page = found->second.page;
  attached_.erase(found);
  if (label == "main" && !service.is_detached(page)) service.set_main_view_shown(false);
}

const ViewAttachments::Attachment* ViewAttachments::find(const std::string& label) const {
  auto found = attached_.find(label);
  return found == attached_.end() ? nullptr : &found->second;
}

bool ViewAttachments::pointer_visible(PointerInstant now) const {
  for (const auto& [label, attached] : attached_) {
    if (attached.pointer && attached.pointer->sample(now)) return true;
  }
  return false;
}

}  // namespace vesk::desktop::browser
