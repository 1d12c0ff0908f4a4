// The window layer without a window: page windows are browser tabs the program cannot touch.
// A dialog that picks a file or folder is answered {"chooser": "page"}: the page draws its own
// chooser, fed by the folder listing command. Tests may script dialogs and notifications through
// the environment instead: `VESK_FAKE_DIALOG` holds the JSON answer of every dialog (a save
// dialog answers null when unset), each notification is appended as one JSON line to the file
// `VESK_FAKE_NOTIFICATIONS` names, and each clipboard text as one line to the file
// `VESK_FAKE_CLIPBOARD` names.
#pragma once

#include <functional>
#include <mutex>

#include "desktop/shell/bridge.hpp"

namespace vesk::desktop::shell {

class HeadlessPlatform : public Platform {
 public:
  // `on_destroyed` is the window-event handler, called with the label of a destroyed window.
  explicit HeadlessPlatform(std::function<void(const std::string&)> on_destroyed) : on_destroyed_(std::move(on_destroyed)) {}

  void destroy_window(const std::string& label) override;
  void dialog_open(const json::Value& options, Reply reply) override;
  bool notification_permission() override { return true; }
  void notify(const json::Value& options) override;
  void dialog_save(const json::Value& options, std::function<void(json::Value)> done) override;
  void write_clipboard(const std::string& text, std::function<void(bool)> done) override;

 private:
  std::function<void(const std::string&)> on_destroyed_;
  std::mutex notify_mutex_;
  std::mutex clipboard_mutex_;
};

}  // namespace vesk::desktop::shell
