#include "desktop/bots/tools/workspace_tools.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "core/json/json.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/tools/self_tools.hpp"

namespace vesk::desktop::bots {
namespace {

using json::Array;
using json::Object;
using json::Value;

bool granted(const BotSettings& settings, std::string_view id) {
  return std::any_of(settings.projects.begin(), settings.projects.end(),
                     [&](const Grant& grant) { return grant.id == id; });
}

ToolOutcome project_list(const BotSettings& settings, worktrees::RegisteredRepos& repos) {
  const std::vector<worktrees::ProjectEntry> projects = repos.list_projects();
  if (projects.empty()) return tool_done("Nenhum projeto está registrado no Vesk.");
  std::string text = "Projetos registrados:";
  bool default_listed = false;
  for (const worktrees::ProjectEntry& project : projects) {
    text += "\n- " + project.name + " (id: " + project.id + ")";
    if (granted(settings, project.id)) text += " — acesso liberado";
    if (settings.default_project_id == project.id) {
      text += " — contexto padrão (não concede acesso)";
      default_listed = true;
    }
  }
  if (settings.default_project_id && !default_listed) {
    text += "\nO projeto padrão não está mais registrado. Peça à pessoa que escolha outro.";
  }
  return tool_done(text);
}

}  // namespace

Array worktree_summary(const std::vector<worktrees::WorktreeInfo>& worktrees) {
  Array out;
  for (const worktrees::WorktreeInfo& worktree : worktrees) {
    if (worktree.prunable) continue;
    const auto& destination = worktree.destination;
    out.push_back(Object{{"worktree", worktree.path},
                         {"name", worktree.name},
                         {"branch", worktree.branch ? Value(*worktree.branch) : Value(nullptr)},
                         {"isMain", worktree.is_main},
                         {"host", destination ? destination->label : std::string("Local")},
                         {"hostId", destination ? destination->host_id : std::string("local")}});
  }
  return out;
}

ToolOutcome run_bot_list_workspaces(const std::filesystem::path& root, std::string_view bot,
                                    worktrees::RegisteredRepos& repos, const Value& arguments) {
  HeldFolder folder = open_bot_folder(root, bot);
  BotSettings settings;
  try {
    settings = read_bot_json_in(folder);
  } catch (const BotError&) {
    throw;
  } catch (const std::exception& error) {
    return tool_refused(bare_read_failure(error, folder));
  }
  const Value* project = arguments.is_object() ? arguments.get("projectId") : nullptr;
  if (!project || project->is_null()) return project_list(settings, repos);
  if (!project->is_string()) return tool_refused("projectId must be an exact string ID");
  const std::string& id = project->as_string();
  if (!granted(settings, id))
    return tool_refused("A pessoa ainda não liberou acesso a esse projeto.");
  auto listed = repos.project_worktrees(id);
  if (auto* failure = std::get_if<std::string>(&listed)) return tool_refused(*failure);
  const Value answer = Object{
      {"projectId", id},
      {"worktrees", worktree_summary(std::get<std::vector<worktrees::WorktreeInfo>>(listed))}};
  return tool_done(json::to_string(answer));
}

}  // namespace vesk::desktop::bots
