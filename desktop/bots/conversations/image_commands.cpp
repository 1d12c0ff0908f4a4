#include "desktop/bots/conversations/image_commands.hpp"

#include <filesystem>
#include <string>

#include "core/fs/atomic_write.hpp"
#include "desktop/bots/conversations/chat_followup.hpp"
#include "desktop/bots/conversations/reply_delta.hpp"
#include "desktop/bots/conversations/thread_views.hpp"
#include "desktop/bots/home/image.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/shell/native_services.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using ipc::State;

json::Value png_save_options(const std::string& name) {
  json::Array extensions;
  extensions.emplace_back(std::string("png"));
  json::Array filters;
  filters.emplace_back(json::Object{{"name", json::Value(std::string("PNG"))},
                                    {"extensions", json::Value(std::move(extensions))}});
  return json::Value(json::Object{{"defaultPath", json::Value(proposed_image_file_name(name))},
                                  {"filters", json::Value(std::move(filters))}});
}

// Writes the picture where the person chose; false when the dialog was cancelled.
bool save_picture(const json::Value& choice, const std::string& bytes) {
  if (choice.is_null()) return false;
  if (!choice.is_string()) {
    throw BotError::folder_access("The selected image destination is not a file on this computer.");
  }
  const std::filesystem::path destination(choice.as_string());
  if (!destination.has_parent_path() || destination.filename().empty()) {
    throw BotError::folder_access("The selected image destination is invalid.");
  }
  try {
    // A short temporary name beginning ".tmp": it fits beside a chosen name of any length.
    core::fs::write_file_atomically(destination, bytes, 0644, ".tmp");
  } catch (const std::exception& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
  return true;
}

}  // namespace

std::string proposed_image_file_name(std::string_view name) {
  // Separators at the end name no file: the part before them does.
  const size_t end = name.find_last_not_of("/\\");
  if (end == std::string_view::npos) return "image.png";
  const size_t cut = name.find_last_of("/\\", end);
  const size_t start = cut == std::string_view::npos ? 0 : cut + 1;
  return std::string(name.substr(start, end + 1 - start));
}

void register_image_commands(ipc::CommandTable& table) {
  table.add("bots_send_image", {"app", "chat", "id", "thread", "turn", "text", "image"},
            " Sends a message with a PNG picture as a turn of the thread; queued while it answers.",
            [](ipc::AppHandle& app, State<BotChat> chat, std::string id, std::string thread,
               std::string turn, std::string text, ImageUpload image) {
              AcceptedPicture picture = accept_image_upload(image);
              Submitted submitted = chat->submit_person_message(
                  id, thread, PersonMessage{turn, text, std::move(picture)}, true,
                  reply_delta_announcer(app));
              after_answered(*chat, id, thread, submitted);
              return submitted;
            });
  table.add("bots_read_image", {"chat", "id", "thread", "image"},
            " A picture the thread's conversation carries, as PNG data in base64.",
            [](State<BotChat> chat, std::string id, std::string thread, std::string image) {
              const FoundImage found = find_chat_image(*chat, id, thread, image);
              return read_image_data(found.thread, found.image.id);
            });
  table.add("bots_save_image", {"chat", "native", "id", "thread", "image"},
            " Saves a picture of the conversation to a file chosen in the save dialog; false when "
            "cancelled.",
            [](State<BotChat> chat, State<shell::NativeServices> native, std::string id,
               std::string thread, std::string image) {
              const FoundImage found = find_chat_image(*chat, id, thread, image);
              const std::string bytes = read_image(found.thread, found.image.id);
              return save_picture(native->save_dialog(png_save_options(found.image.name)), bytes);
            });
}

}  // namespace vesk::desktop::bots
