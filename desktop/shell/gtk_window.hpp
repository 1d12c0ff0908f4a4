// The window layer with a display: GTK 3 windows with a WebKitGTK view on the served page,
// libnotify notifications and the native file chooser. Everything of GTK runs on the thread that
// called create() and run(); the Platform operations may be called from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/shell/bridge.hpp"

typedef struct _GtkWidget GtkWidget;

namespace vesk::desktop::shell {

// A top-level window of the front end besides the main one.
struct WindowOptions {
  std::string label;
  std::string query;  // of the front end's address, e.g. "?window=browser&page=3"
  std::string title;
  int width = 0, height = 0, min_width = 0, min_height = 0;
};

class GtkWindowLayer : public Platform {
 public:
  // Null when GTK cannot open the display.
  static std::unique_ptr<GtkWindowLayer> create();
  ~GtkWindowLayer() override;

  // The bridge decides whether a close request goes to the page (a page is connected) or closes.
  void set_bridge(Bridge* bridge) { bridge_ = bridge; }
  // The handler of destroyed windows, on the GTK thread.
  void set_on_destroyed(std::function<void(const std::string&)> handler) {
    on_destroyed_ = std::move(handler);
  }

  // Opens the main window on `url`; web data (cache, storage) lives under `web_data_folder`,
  // created 0700 when missing. Throws ShellError when that folder cannot be made.
  void open_main(const std::string& url, const std::filesystem::path& web_data_folder);
  // Un-minimizes, shows and focuses the main window (any thread).
  void present_main();
  // Runs the main loop until the main window is gone or quit() (any thread) is called.
  void run();
  void quit();

  // Queues `task` to the GTK thread (any thread); a task queued once the loop has ended never runs.
  static void on_ui_thread(std::function<void()> task);
  // Opens a window on the front end; an error text when it cannot. GTK thread. A window closed by
  // the person goes at once: its front end is not asked.
  std::optional<std::string> open_window(const WindowOptions& options);
  // The overlay over the web view of the window `label`, where native views go; null when there
  // is no such window. GTK thread.
  GtkWidget* overlay_of(const std::string& label) const;
  std::vector<std::string> window_labels() const;  // GTK thread
  void focus_window(const std::string& label);     // any thread

  void destroy_window(const std::string& label) override;
  void dialog_open(const json::Value& options, Reply reply) override;
  bool notification_permission() override { return true; }
  void notify(const json::Value& options) override;
  void dialog_save(const json::Value& options, std::function<void(json::Value)> done) override;
  void write_clipboard(const std::string& text, std::function<void(bool)> done) override;

  struct Impl;
  Bridge* bridge_of() const { return bridge_; }
  void window_destroyed(const std::string& label) {
    if (on_destroyed_) on_destroyed_(label);
  }

 private:
  GtkWindowLayer();
  std::unique_ptr<Impl> impl_;
  Bridge* bridge_ = nullptr;
  std::function<void(const std::string&)> on_destroyed_;
};

}  // namespace vesk::desktop::shell
