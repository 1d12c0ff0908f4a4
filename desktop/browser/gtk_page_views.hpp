// The page views of a display: per window label a GtkDrawingArea in the overlay over the window's
// web view, painting the newest frame of its page (stretched) with the agent's pointer on top, and
// turning the person's mouse, keys and input method into the page's input. The detached pages'
// own windows are the window layer's, made and found by label.
//
// Everything of GTK runs on the layer's thread; the BrowserWindows and ViewHost operations may be
// called from any thread and queue their work there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/browser/agent_pointer_overlay.hpp"
#include "desktop/browser/browser_windows.hpp"
#include "desktop/browser/page_input.hpp"
#include "desktop/browser/view_attachments.hpp"
#include "desktop/browser/view_host.hpp"
#include "desktop/ipc/events.hpp"
#include "desktop/shell/gtk_window.hpp"

namespace vesk::desktop::browser {

// clang-format off
VESK_JSON_UNIT_ENUM(ViewExit, .module("vesk_ide_lib::browser::gtk_page_views")
    .doc(" Where the keyboard goes from a page view: the window's next control, its previous one, or the address field.")
    .variants(VESK_UNIT(Next), VESK_UNIT(Previous), VESK_UNIT(Address)))
// clang-format on

struct BrowserViewLeft {
  ViewExit to = ViewExit::Next;
};
// clang-format off
VESK_JSON_RECORD(BrowserViewLeft, .module("vesk_ide_lib::browser::gtk_page_views")
    .doc(" Sent to a window whose page view gave up the keyboard: the window's web content has it again, and the front end puts it where `to` says.")
    .fields(VESK_FIELD(to)))
// clang-format on

// Records the view's event in the registry.
void declare_view_events(ipc::EventRegistry& registry);

class GtkPageViews : public BrowserWindows, public ViewHost {
 public:
  explicit GtkPageViews(shell::GtkWindowLayer& layer);
  ~GtkPageViews() override;
  // Where input, sizes and attachments go; the service is made after its views.
  void set_service(std::weak_ptr<BrowserService> service) { service_ = std::move(service); }
  // Tells the window `label` that its view gave up the keyboard (GTK thread).
  using LeftView = std::function<void(const std::string& label, ViewExit to)>;
  void set_on_left(LeftView on_left) { on_left_ = std::move(on_left); }

  void focus_main_window() override { layer_.present_main(); }
  void focus_page_window(uint32_t page) override;
  void detached_page_window(uint32_t page) override;
  void close_page_window(uint32_t page) override;
  void close_page_windows() override;
  void place_view(const std::string& label, uint32_t page, ViewRect rect) override;
  void hide_view(const std::string& label) override;
  void page_window_destroyed(uint32_t page) override;

  void show_frame(uint32_t page, std::vector<uint8_t> pixels, uint32_t width,
                  uint32_t height) override;
  void redraw_views() override;
  void drop_frame(uint32_t page) override;
  void drop_frames() override;

  struct View;
  struct Frame {
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
  };
  using Attachment = ViewAttachments::Attachment;

  // ---- GTK thread ----
  const Attachment* attachment_of(const std::string& label) const;
  const Frame* frame_of(uint32_t page) const;
  bool pointer_visible();
  void send(const std::string& label, const ViewInput& input);
  // Gives the keyboard back to the window's web view, which puts it where `to` says.
  void give_keyboard_back(const std::string& label, ViewExit to);
  void forget(View* view);

 private:
  void place(const std::string& label, uint32_t page, ViewRect rect);
  void hide(const std::string& label);
  void forget_view(const std::string& label);
  void detach_label(const std::string& label);
  void drain_frames();
  void arm_timer(View& view);

  shell::GtkWindowLayer& layer_;
  std::weak_ptr<BrowserService> service_;
  LeftView on_left_;
  // GTK thread only.
  std::map<std::string, std::unique_ptr<View>> views_;
  ViewAttachments attachments_;
  std::map<uint32_t, Frame> frames_;  // the newest frame of each open page
  // From the link's thread to the GTK thread: the newest frame of each page, one drain queued.
  std::mutex pending_lock_;
  std::map<uint32_t, Frame> pending_;
  std::atomic<bool> drain_scheduled_{false};
};

}  // namespace vesk::desktop::browser
