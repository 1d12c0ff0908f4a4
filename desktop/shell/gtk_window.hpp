// The window layer with a display: GTK 3 windows with a WebKitGTK view on the served page,
// libnotify notifications and the native file chooser. Everything of GTK runs on the thread that
// called create() and run(); the Platform operations may be called from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "desktop/shell/bridge.hpp"

namespace vesk::desktop::shell {

class GtkWindowLayer : public Platform {
 public:
  // Null when GTK cannot open the display.
  static std::unique_ptr<GtkWindowLayer> create();
  ~GtkWindowLayer() override;

  // The bridge decides whether a close request goes to the page (a page is connected) or closes.
  void set_bridge(Bridge* bridge) { bridge_ = bridge; }
  // The handler of destroyed windows, on the GTK thread.
  void set_on_destroyed(std::function<void(const std::string&)> handler) { on_destroyed_ = std::move(handler); }

  // Opens the main window on `url`; web data (cache, storage) lives under `web_data_folder`,
  // created 0700 when missing. Throws ShellError when that folder cannot be made.
  void open_main(const std::string& url, const std::filesystem::path& web_data_folder);
  // Un-minimizes, shows and focuses the main window (any thread).
  void present_main();
  // Runs the main loop until the main window is gone or quit() (any thread) is called.
  void run();
  void quit();

  void destroy_window(const std::string& label) override;
  void dialog_open(const json::Value& options, Reply reply) override;
  bool notification_permission() override { return true; }
  void notify(const json::Value& options) override;
  void dialog_save(const json::Value& options, std::function<void(json::Value)> done) override;
  void write_clipboard(const std::string& text, std::function<void(bool)> done) override;

  struct Impl;

 private:
  GtkWindowLayer();
  std::unique_ptr<Impl> impl_;
  Bridge* bridge_ = nullptr;
  std::function<void(const std::string&)> on_destroyed_;
};

}  // namespace vesk::desktop::shell
