// The window layer without a window: page windows are browser tabs the program cannot touch.
// A dialog that picks a file or folder is drawn by the page. The folder dialog answers
// {"chooser": "page"} and the page draws its chooser, fed by the folder listing command. The save
// dialog, which back-end commands wait for, is put to the pages as the event
// "dialog-save-requested" ({"id", "options"}); a page answers it through
// `plugin:dialog|save_answer` ({"id", "path": null to cancel, "replace"}), and once it is answered
// every page hears "dialog-save-closed" ({"id"}). With no page left to answer, it counts as
// cancelled.
//
// Tests may script dialogs and notifications through the environment instead: `VESK_FAKE_DIALOG`
// holds the JSON answer of every dialog, each notification is appended as one JSON line to the
// file `VESK_FAKE_NOTIFICATIONS` names, and each clipboard text as one line to the file
// `VESK_FAKE_CLIPBOARD` names.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "desktop/shell/bridge.hpp"

namespace vesk::desktop::shell {

class HeadlessPlatform : public Platform {
 public:
  // `on_destroyed` is the window-event handler, called with the label of a destroyed window.
  explicit HeadlessPlatform(std::function<void(const std::string&)> on_destroyed)
      : on_destroyed_(std::move(on_destroyed)) {}

  // The pages that draw the save dialog; null: none (every save dialog is then cancelled).
  void draw_dialogs_on(Bridge* pages);

  void destroy_window(const std::string& label) override;
  void dialog_open(const json::Value& options, Reply reply) override;
  bool notification_permission() override { return true; }
  void notify(const json::Value& options) override;
  void dialog_save(const json::Value& options, std::function<void(json::Value)> done) override;
  // Answers "chosen" or "cancelled" when the dialog closes with that answer, and "exists" for a
  // path of an existing file without "replace" (the dialog stays open). Refuses an unknown id, a
  // path that is not a full path of a file in an existing folder, and a folder.
  void dialog_save_answer(const json::Value& args, Reply reply) override;
  void page_detached(std::size_t pages_left) override;
  void write_clipboard(const std::string& text, std::function<void(bool)> done) override;

 private:
  // Closes the save dialog `id` with `answer`; false when it is not open.
  bool close_save(uint64_t id, json::Value answer);

  std::function<void(const std::string&)> on_destroyed_;
  std::mutex notify_mutex_;
  std::mutex clipboard_mutex_;
  std::mutex saves_mutex_;
  Bridge* pages_ = nullptr;
  uint64_t next_save_ = 1;
  std::map<uint64_t, std::function<void(json::Value)>> saves_;
};

}  // namespace vesk::desktop::shell
