// Which page each window's view shows, and what the service learns from it: the size the view
// shows its page at, and whether the main window's view is shown (its page renders only then).
// Not locked: the owner keeps it on one thread or under its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "desktop/browser/agent_pointer_overlay.hpp"
#include "desktop/browser/view_placement.hpp"

namespace vesk::desktop::browser {

class BrowserService;

class ViewAttachments {
 public:
  struct Attachment {
    uint32_t page = 0;
    SharedPointerSlot pointer;  // none for a page the service does not know
  };

  // The view of `label`, placed as `placed` at `scale`, shows `page` from now on.
  void attach(BrowserService& service, const std::string& label, uint32_t page,
              const ViewPlacement& placed, int scale);
  // The view of `label` shows no page; none shown is no change.
  void detach(BrowserService& service, const std::string& label);
  const Attachment* find(const std::string& label) const;
  // Whether an agent's pointer is to be drawn over any view at `now`.
  bool pointer_visible(PointerInstant now) const;

 private:
  std::map<std::string, Attachment> attached_;
};

}  // namespace vesk::desktop::browser
