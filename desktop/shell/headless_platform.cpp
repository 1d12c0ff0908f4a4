#include "desktop/shell/headless_platform.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/files/text.hpp"

namespace vesk::desktop::shell {
namespace fs = std::filesystem;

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
    reply.reject(json::Value("VESK_FAKE_DIALOG is not JSON: " + std::string(error.message())));
  }
}

void HeadlessPlatform::draw_dialogs_on(Bridge* pages) {
  std::lock_guard lock(saves_mutex_);
  pages_ = pages;
}

void HeadlessPlatform::dialog_save(const json::Value& options,
                                   std::function<void(json::Value)> done) {
  if (scripted_dialog()) {
    json::Value answer;
    try {
      answer = scripted_dialog_answer();
    } catch (const json::Error&) {
      answer = json::Value(json::Object{});  // unusable: no file-system path
    }
    return done(std::move(answer));
  }
  {
    std::lock_guard lock(saves_mutex_);
    if (pages_ != nullptr && pages_->page_count() > 0) {
      const uint64_t id = next_save_++;
      saves_.emplace(id, std::move(done));
      pages_->emit("dialog-save-requested",
                   json::Value(json::Object{{"id", json::Value(id)}, {"options", options}}));
      return;
    }
  }
  done(json::Value());  // no page to draw it
}

bool HeadlessPlatform::close_save(uint64_t id, json::Value answer) {
  std::function<void(json::Value)> done;
  {
    std::lock_guard lock(saves_mutex_);
    const auto found = saves_.find(id);
    if (found == saves_.end()) return false;
    done = std::move(found->second);
    saves_.erase(found);
    if (pages_ != nullptr)
      pages_->emit("dialog-save-closed", json::Value(json::Object{{"id", json::Value(id)}}));
  }
  done(std::move(answer));
  return true;
}

void HeadlessPlatform::dialog_save_answer(const json::Value& args, Reply reply) {
  const json::Value* id = args.get("id");
  const json::Value* path = args.get("path");
  const json::Value* replace = args.get("replace");
  if (id == nullptr || id->kind() != json::Value::Kind::U64 || path == nullptr ||
      !(path->is_null() || path->is_string())) {
    return reply.reject(json::Value("A save dialog answer needs an id and a path or null."));
  }
  {
    std::lock_guard lock(saves_mutex_);
    if (!saves_.contains(id->as_u64()))
      return reply.reject(json::Value("This save dialog has already closed."));
  }
  if (path->is_null()) {
    close_save(id->as_u64(), json::Value());
    return reply.resolve(json::Value("cancelled"));
  }
  const fs::path chosen(path->as_string());
  const std::string name = chosen.filename().string();
  // The system would read the path only up to a NUL in it, and the file would be written there.
  if (core::files::has_nul(chosen.native()) || !chosen.is_absolute() || name.empty() ||
      name == "." || name == "..") {
    return reply.reject(json::Value("Choose a full path that ends in a file name."));
  }
  std::error_code error;
  if (!fs::is_directory(chosen.parent_path(), error)) {
    return reply.reject(
        json::Value("There is no folder at " + chosen.parent_path().string() + "."));
  }
  const fs::file_status status = fs::symlink_status(chosen, error);
  if (fs::is_directory(status) || fs::is_directory(fs::status(chosen, error))) {
    return reply.reject(json::Value(chosen.string() + " is a folder."));
  }
  if (fs::exists(status) && !(replace != nullptr && replace->is_bool() && replace->as_bool())) {
    return reply.resolve(json::Value("exists"));
  }
  // Another page may have answered meanwhile.
  if (!close_save(id->as_u64(), json::Value(chosen.string()))) {
    return reply.reject(json::Value("This save dialog has already closed."));
  }
  reply.resolve(json::Value("chosen"));
}

void HeadlessPlatform::page_detached(std::size_t pages_left) {
  if (pages_left > 0) return;
  std::map<uint64_t, std::function<void(json::Value)>> orphaned;
  {
    std::lock_guard lock(saves_mutex_);
    orphaned.swap(saves_);
  }
  for (auto& [id, done] : orphaned) done(json::Value());  // nobody left to answer: cancelled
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
