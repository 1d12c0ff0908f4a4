#include "desktop/bots/conversations/previews.hpp"

#include "desktop/bots/conversations/message_preview.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/registry/folder.hpp"

namespace vesk::desktop::bots {

std::optional<BotMessagePreview> bot_message_preview(const HeldFolder& bot, std::string_view id) {
  std::optional<ChatMessage> latest;
  std::string latest_thread;
  for (const std::string& thread : list_thread_ids(bot)) {
    std::optional<ChatMessage> message;
    try {
      message = last_visible_message(existing_thread_folder(bot, thread));
    } catch (const std::exception&) {
      continue;
    }
    if (message && (!latest || message->at >= latest->at)) {
      latest = std::move(message);
      latest_thread = thread;
    }
  }
  if (!latest) return std::nullopt;
  return BotMessagePreview{std::string(id), std::move(latest_thread), latest->author,
                           preview_line(latest->text, latest->image.has_value()), latest->at};
}

std::vector<BotMessagePreview> bot_message_previews(const std::filesystem::path& root) {
  std::vector<BotMessagePreview> previews;
  for (const BotSummary& summary : list_bots(root)) {
    try {
      if (auto preview = bot_message_preview(open_bot_folder(root, summary.id), summary.id)) {
        previews.push_back(std::move(*preview));
      }
    } catch (const std::exception&) {
    }
  }
  return previews;
}

}  // namespace vesk::desktop::bots
