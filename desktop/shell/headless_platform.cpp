#include "desktop/shell/headless_platform.hpp"

#include <cstdlib>
#include <fstream>

namespace vesk::desktop::shell {

void HeadlessPlatform::destroy_window(const std::string& label) {
  if (on_destroyed_) on_destroyed_(label);
}

namespace {

const char* scripted_dialog() {
  const char* scripted = std::getenv("VESK_FAKE_DIALOG");
  return scripted && *scripted ? scripted : nullptr;
}

// The scripted answer of every dialog; null when unset.
json::Value scripted_dialog_answer() {
  const char* scripted = scripted_dialog();
  return scripted ? json::parse(scripted) : json::Value();
}

}  // namespace

void HeadlessPlatform::dialog_open(const json::Value&, Reply reply) {
  if (!scripted_dialog()) {
    reply.resolve(json::Value(json::Object{{"chooser", json::Value("page")}}));
    return;
  }
  try {
    reply.resolve(scripted_dialog_answer());
  } catch (const json::Error& error) {
    reply.reject(json::Value("VESK_FAKE_DIALOG is not JSON: " + std::string(error.what())));
  }
}

void HeadlessPlatform::dialog_save(const json::Value&, std::function<void(json::Value)> done) {
  json::Value answer;
  try {
    answer = scripted_dialog_answer();
  } catch (const json::Error&) {
    answer = json::Value(json::Object{});  // unusable: no file-system path
  }
  done(std::move(answer));
}

void HeadlessPlatform::write_clipboard(const std::string& text, std::function<void(bool)> done) {
  const char* path = std::getenv("VESK_FAKE_CLIPBOARD");
  if (!path || !*path) return done(false);
  std::lock_guard lock(clipboard_mutex_);
  std::ofstream file(path, std::ios::app);
  file << text << "\n";
  file.flush();
  done(static_cast<bool>(file));
}

void HeadlessPlatform::notify(const json::Value& options) {
  const char* path = std::getenv("VESK_FAKE_NOTIFICATIONS");
  if (!path || !*path) return;
  std::lock_guard lock(notify_mutex_);
  std::ofstream(path, std::ios::app) << json::to_string(options) << "\n";
}

}  // namespace vesk::desktop::shell
