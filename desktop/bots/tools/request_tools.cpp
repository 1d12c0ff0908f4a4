#include "desktop/bots/tools/request_tools.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/conversations/channel_chat.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/registry/allowed_commands.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/tools/catalogue.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

using json::Value;

constexpr size_t kMostItems = 20;

struct Prepared {
  AccessRequest request;
  std::string label;
};
using Preparation = std::variant<Prepared, ToolOutcome>;

std::vector<std::string> request_items(const Value& arguments) {
  std::vector<std::string> items;
  const Value* listed = arguments.is_object() ? arguments.get("items") : nullptr;
  if (!listed || !listed->is_array()) return items;
  for (const Value& item : listed->as_array()) {
    if (!item.is_string()) continue;
    const std::string_view trimmed = core::text::trim(item.as_string());
    if (!trimmed.empty()) items.emplace_back(trimmed);
  }
  return items;
}

Preparation request_project_access(const std::filesystem::path& root,
                                   worktrees::RegisteredRepos& repos, const std::string& bot,
                                   const std::vector<std::string>& items) {
  if (items.size() != 1) {
    return tool_refused("Para project, informe um só projeto em items (nome ou id).");
  }
  const std::string& item = items.front();
  const std::vector<worktrees::ProjectEntry> projects = repos.list_projects();
  std::optional<worktrees::ProjectEntry> chosen;
  for (const auto& project : projects) {
    if (project.id == item) chosen = project;
  }
  if (!chosen) {
    const auto named = std::count_if(projects.begin(), projects.end(),
                                     [&](const auto& project) { return project.name == item; });
    const std::string quoted = json::text::debug_quoted(item);
    if (named > 1) {
      return tool_refused("Há mais de um projeto com o nome " + quoted +
                          ". Use bot_list_workspaces e informe o id exato.");
    }
    if (named == 0) {
      return tool_refused("Não há projeto registrado com o nome ou id " + quoted +
                          ". Use bot_list_workspaces para ver a lista.");
    }
    chosen = *std::find_if(projects.begin(), projects.end(),
                           [&](const auto& project) { return project.name == item; });
  }
  const BotSettings settings = load_bot_settings(root, bot);
  for (const Grant& grant : settings.projects) {
    if (grant.id == chosen->id) {
      return tool_done("Você já pode acessar " + chosen->name +
                       ": ler o contexto e coordenar workers.");
    }
  }
  AccessRequest request;
  request.kind = RequestKind::Project;
  request.items = {chosen->name};
  request.repo_id = chosen->id;
  return Prepared{std::move(request), "acessar " + chosen->name};
}

Preparation request_command_patterns(const std::filesystem::path& root, const std::string& bot,
                                     const std::vector<std::string>& items) {
  const BotSettings settings = load_bot_settings(root, bot);
  std::vector<std::string> fresh;
  std::unordered_set<std::string> known(settings.commands.begin(), settings.commands.end());
  for (const std::string& item : items) {
    std::string pattern = validate_command_pattern(item);
    if (known.insert(pattern).second) fresh.push_back(std::move(pattern));
  }
  if (fresh.empty()) return tool_done("Você já pode rodar esses comandos.");
  std::string label = "rodar ";
  for (size_t i = 0; i < fresh.size(); ++i) label += (i ? ", " : "") + fresh[i];
  AccessRequest request;
  request.kind = RequestKind::Commands;
  request.items = std::move(fresh);
  return Prepared{std::move(request), std::move(label)};
}

}  // namespace

BotSettings load_bot_settings(const std::filesystem::path& root, std::string_view bot) {
  const HeldFolder folder = open_bot_folder(root, bot);
  try {
    return read_bot_json_in(folder);
  } catch (const std::exception& error) {
    throw BotError::folder_access(ipc::error_message(error));
  }
}

RequestPost thread_request_post(BotChat& chat, const std::string& bot, const std::string& thread) {
  return [&chat, bot, thread](AccessRequest request, const std::string& reason) {
    std::optional<ChatMessage> posted =
        chat.post_access_request(bot, thread, std::move(request), reason);
    // A request placed after the reply being written reaches the screen with that reply; one
    // that no reply carries (asked between turns, or taken over from a held call) is shown now.
    if (posted && !posted->request->after_reply) chat.announce_message(bot, thread, *posted);
    return posted;
  };
}

RequestPost channel_request_post(ChannelChat& channels, const std::string& bot,
                                 const std::string& channel_id) {
  return [&channels, bot, channel_id](AccessRequest request, const std::string& reason) {
    return channels.post_access_request(bot, channel_id, std::move(request), reason);
  };
}

ToolOutcome run_bot_request(const std::filesystem::path& bots_root,
                            worktrees::RegisteredRepos& repos, const std::string& bot,
                            const RequestPost& post, const Value& arguments) {
  const Value* kind = arguments.is_object() ? arguments.get("kind") : nullptr;
  const std::string kind_text = kind && kind->is_string() ? kind->as_string() : "";
  if (kind_text != "project" && kind_text != "workers" && kind_text != "commands") {
    return tool_refused("Informe kind: \"project\" ou \"commands\".");
  }
  const std::vector<std::string> items = request_items(arguments);
  if (items.empty() || items.size() > kMostItems) {
    return tool_refused("Informe de 1 a " + std::to_string(kMostItems) + " itens em items.");
  }
  auto reason = required_reason(arguments);
  if (auto* missing = std::get_if<ReasonMissing>(&reason)) return tool_refused(missing->text);
  Preparation prepared = kind_text == "commands"
                             ? request_command_patterns(bots_root, bot, items)
                             : request_project_access(bots_root, repos, bot, items);
  if (auto* answered = std::get_if<ToolOutcome>(&prepared)) return *answered;
  auto& [request, label] = std::get<Prepared>(prepared);
  return bot_request_text(post, std::move(request), std::get<std::string>(reason), label);
}

ToolOutcome bot_request_text(const RequestPost& post, AccessRequest request,
                             const std::string& reason, const std::string& label) {
  const std::optional<ChatMessage> posted = post(std::move(request), reason);
  if (!posted)
    return tool_done("O pedido (" + label + ") já está esperando a aprovação da pessoa.");
  return tool_done("Pedi à pessoa: " + label +
                   ". Ela aprova no chat, e você retoma a tarefa depois da aprovação.");
}

}  // namespace vesk::desktop::bots
