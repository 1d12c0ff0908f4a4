#include "desktop/bots/tools/attach_image_tool.hpp"

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/confidential_marks.hpp"
#include "desktop/bots/conversations/paging.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/conversations/turn_records.hpp"
#include "desktop/bots/home/image.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/tools/attach_image_path.hpp"
#include "desktop/bots/tools/request_tools.hpp"

namespace vesk::desktop::bots {
namespace {

using json::Value;

struct ImageAttachment {
  std::string project_id;
  std::string path;
  std::optional<std::string> worktree;
};

std::optional<ImageAttachment> read_attachment(const Value& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  ImageAttachment out;
  bool project = false;
  bool path = false;
  for (const auto& [key, value] : arguments.as_object()) {
    // A key the call gave twice refuses the arguments, as the record's reader would.
    if (arguments.as_object().repeated(key)) return std::nullopt;
    // The optional worktree given null holds nothing.
    if (key == "worktree" && value.is_null()) continue;
    if (!value.is_string()) return std::nullopt;
    if (key == "projectId") {
      out.project_id = value.as_string();
      project = true;
    } else if (key == "path") {
      out.path = value.as_string();
      path = true;
    } else if (key == "worktree") {
      out.worktree = value.as_string();
    } else {
      return std::nullopt;
    }
  }
  if (!project || !path) return std::nullopt;
  return out;
}

bool granted(const std::filesystem::path& root, const std::string& bot, const std::string& id) {
  const BotSettings settings = load_bot_settings(root, bot);
  return std::any_of(settings.projects.begin(), settings.projects.end(),
                     [&](const Grant& grant) { return grant.id == id; });
}

HeldFolder thread_folder(const std::filesystem::path& root, const std::string& bot,
                         const std::string& thread) {
  return existing_thread_folder(open_bot_folder(root, bot), thread);
}

// Stores the picture as the image of the thread's running turn, keyed by the turn's id, and
// announces it. The chat's conversation lock is held from the turn check to the announcement, so
// two attaches of one turn cannot both find no image yet.
void attach_to_turn(BotChat& chat, const std::string& bot, const std::string& thread,
                    const AttachableFile& file) {
  const HeldFolder folder = thread_folder(chat.bots_root(), bot, thread);
  if (file.bytes.size() > kMostImageBytes) throw BotError(BotError::Kind::InvalidImage);
  const AcceptedPicture picture = accept_chat_picture(kImageMediaType, file.bytes, file.name);
  chat.with_turns_lock([&] {
    const std::optional<std::string> turn = chat.turn_being_answered(bot, thread);
    if (!turn || is_confidential(read_confidential_marks(folder)) ||
        chat.engine().keeps_turns_private(bot)) {
      throw BotError(BotError::Kind::ImageNotPublishable);
    }
    const std::string key = *turn + ":image";
    // Images stored earlier were keyed by the turn's reply id; they count as the turn's image too.
    const std::string earlier_key = reply_message_id(*turn) + ":image";
    for (const ChatMessage& message : all_messages(folder)) {
      if (message.id == key || message.id == earlier_key) {
        throw BotError(BotError::Kind::ImageNotPublishable);
      }
    }
    const ChatImage image = store_chat_image(folder, picture, std::nullopt);
    ChatMessage message = new_chat_message(Author::Bot, "");
    message.id = key;
    message.image = image;
    try {
      append_messages(folder, {message});
    } catch (...) {
      delete_image(folder, image.id);
      throw;
    }
    chat.announce_message(bot, thread, message);
  });
}

}  // namespace

ToolOutcome run_bot_attach_image(BotChat& chat, worktrees::RegisteredRepos& repos,
                                 const std::string& bot, const std::string& thread,
                                 const Value& arguments) {
  const std::optional<ImageAttachment> attachment = read_attachment(arguments);
  if (!attachment) return tool_refused("Informe projectId e path; worktree é opcional.");
  const std::vector<worktrees::ProjectEntry> projects = repos.list_projects();
  if (std::none_of(projects.begin(), projects.end(),
                   [&](const auto& project) { return project.id == attachment->project_id; })) {
    return tool_refused("Use o id exato de um projeto registrado no Vesk.");
  }
  const std::filesystem::path& root = chat.bots_root();
  if (!granted(root, bot, attachment->project_id)) {
    return tool_refused("Este projeto não foi liberado para o bot.");
  }
  const HeldFolder conversation = thread_folder(root, bot, thread);
  bool is_protected = false;
  chat.with_turns_lock(
      [&] { is_protected = is_confidential(read_confidential_marks(conversation)); });
  if (is_protected) {
    return tool_refused("Não é possível anexar arquivos de projeto em uma conversa protegida.");
  }
  auto listed = repos.project_worktrees(attachment->project_id);
  if (auto* failure = std::get_if<std::string>(&listed)) return tool_refused(*failure);
  // Only worktrees on this computer: a remote one's path names a folder on its host, and read
  // here it could reach an unrelated local file.
  std::vector<std::string> folders;
  for (const auto& worktree : std::get<std::vector<worktrees::WorktreeInfo>>(listed)) {
    if (!worktree.destination) folders.push_back(worktree.path);
  }
  auto checked =
      check_attach_image_path(folders, attachment->path, attachment->worktree, kMostImageBytes);
  if (auto* refusal = std::get_if<AttachRefusal>(&checked)) return tool_refused(refusal->text);
  if (!granted(root, bot, attachment->project_id)) {
    return tool_refused("O acesso ao projeto foi revogado.");
  }
  attach_to_turn(chat, bot, thread, std::get<AttachableFile>(checked));
  return tool_done("Anexei a imagem PNG a este chat.");
}

}  // namespace vesk::desktop::bots
