// The window layer's save dialog and clipboard for back-end commands, which wait for them on
// their own (blocking-pool) thread. An app-wide state object; `close()` at shutdown releases
// every waiter (a dialog then counts as cancelled, a clipboard write as refused) and refuses
// later calls, so no waiting thread outlives the window layer.
#pragma once

#include <memory>
#include <string>

#include "core/json/json.hpp"

namespace vesk::desktop::shell {

class Platform;

class NativeServices {
 public:
  explicit NativeServices(Platform& platform);
  NativeServices(const NativeServices&) = delete;
  NativeServices& operator=(const NativeServices&) = delete;

  // Blocks until the save dialog closes. Answers as Platform::dialog_save does.
  core::json::Value save_dialog(const core::json::Value& options);
  // Blocks until the text is on the clipboard; false when it could not be put there.
  bool write_clipboard(const std::string& text);
  void close();

  struct Waits;

 private:
  Platform& platform_;
  std::shared_ptr<Waits> waits_;
};

}  // namespace vesk::desktop::shell
