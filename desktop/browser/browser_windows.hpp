// What the browser commands ask of the window layer: the detached pages' own windows (labels
// "browser-page-N"), focus, and the page view placed in or hidden from a window. A window that
// goes away runs the service's attach for its page, so the page comes back to the main window.
//
// `LabelTableWindows` is the window layer without windows: it keeps which page windows it was
// asked to open, so that closing one gives its page back, and its views are virtual: placing one
// gives its page the view's size and shows it, nothing is painted. Given a refusal, it opens no
// page window and says why (the windows of a display are not its own).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "desktop/browser/view_attachments.hpp"

namespace vesk::desktop::browser {

class BrowserService;

// A rectangle of a window's client area in device-independent pixels.
struct ViewRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ViewRect&) const = default;
};

class BrowserWindows {
 public:
  virtual ~BrowserWindows() = default;
  virtual void focus_main_window() = 0;
  virtual void focus_page_window(uint32_t page) = 0;
  // Opens the page's own window, or focuses it when it is open; throws BrowserError
  // (WindowFailed) when it cannot be made.
  virtual void detached_page_window(uint32_t page) = 0;
  // Destroys the page's own window when it is open.
  virtual void close_page_window(uint32_t page) = 0;
  virtual void close_page_windows() = 0;
  // The page's view in the window `label` at `rect`; the window's view hidden.
  virtual void place_view(const std::string& label, uint32_t page, ViewRect rect) = 0;
  virtual void hide_view(const std::string& label) = 0;
  // The window layer destroyed the page's own window; its page comes back to the main window.
  virtual void page_window_destroyed(uint32_t page) { (void)page; }
};

class LabelTableWindows : public BrowserWindows {
 public:
  explicit LabelTableWindows(std::weak_ptr<BrowserService> service,
                             std::optional<std::string> refusal = std::nullopt)
      : service_(std::move(service)), refusal_(std::move(refusal)) {}
  // For a table made before its service; set before any other call.
  void set_service(std::weak_ptr<BrowserService> service) { service_ = std::move(service); }

  void focus_main_window() override {}
  void focus_page_window(uint32_t) override {}
  void detached_page_window(uint32_t page) override;
  void close_page_window(uint32_t page) override;
  void close_page_windows() override;
  void place_view(const std::string& label, uint32_t page, ViewRect rect) override;
  void hide_view(const std::string& label) override;

 protected:
  // The agent's pointer of the page the view of `label` shows; none while it shows none.
  SharedPointerSlot pointer_of(const std::string& label);
  std::shared_ptr<BrowserService> service() const { return service_.lock(); }

 private:
  // A destroyed page window gives its page back to the main window; the page may be gone.
  void destroyed(uint32_t page);

  std::weak_ptr<BrowserService> service_;
  const std::optional<std::string> refusal_;
  std::mutex lock_;
  std::set<uint32_t> page_windows_;
  std::mutex views_lock_;
  ViewAttachments views_;
};

}  // namespace vesk::desktop::browser
