#include "desktop/shell/headless_platform.hpp"

#include <cstdlib>
#include <fstream>

namespace vesk::desktop::shell {

void HeadlessPlatform::destroy_window(const std::string& label) {
  if (on_destroyed_) on_destroyed_(label);
}

void HeadlessPlatform::dialog_open(const json::Value&, Reply reply) {
  const char* scripted = std::getenv("VESK_FAKE_DIALOG");
  if (!scripted || !*scripted) return reply.resolve(json::Value());
  try {
    reply.resolve(json::parse(scripted));
  } catch (const json::Error& error) {
    reply.reject(json::Value("VESK_FAKE_DIALOG is not JSON: " + std::string(error.what())));
  }
}

void HeadlessPlatform::notify(const json::Value& options) {
  const char* path = std::getenv("VESK_FAKE_NOTIFICATIONS");
  if (!path || !*path) return;
  std::lock_guard lock(notify_mutex_);
  std::ofstream(path, std::ios::app) << json::to_string(options) << "\n";
}

}  // namespace vesk::desktop::shell
