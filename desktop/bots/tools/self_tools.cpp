#include "desktop/bots/tools/self_tools.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/home/memory.hpp"
#include "desktop/bots/home/memory_topics.hpp"
#include "desktop/bots/home/skills.hpp"
#include "desktop/bots/mcp/server_list.hpp"
#include "desktop/bots/registry/allowed_commands.hpp"
#include "desktop/bots/registry/changes.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

using json::Array;
using json::Object;
using json::Value;

Value or_null(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value(nullptr);
}

// A string argument trimmed at both ends; none when missing, not a string or blank.
std::optional<std::string> trimmed_text(const Value& arguments, std::string_view key) {
  const Value* value = arguments.is_object() ? arguments.get(key) : nullptr;
  if (!value || !value->is_string()) return std::nullopt;
  const std::string_view trimmed = core::text::trim(value->as_string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A string argument as the call gave it, blanks and line breaks kept; none when missing, not a
// string or blank.
std::optional<std::string> unblank_text(const Value& arguments, std::string_view key) {
  if (!trimmed_text(arguments, key)) return std::nullopt;
  return arguments.get(key)->as_string();
}

constexpr std::string_view kInvalidAdjustment =
    "Ajuste inválido. Confira operation e os campos aceitos.";

struct Operation {
  std::string_view name;
  std::vector<std::string_view> keys;
  // Every key is required, except for the profile, where each is optional and null is absent.
  bool all_required = true;
};

const Operation* adjustment_operation(const Value& arguments) {
  static const std::vector<Operation> operations = {
      {"updateInstructions", {"instructions"}},
      {"updateProfile", {"name", "title", "color", "model", "team"}, false},
      {"removeSkill", {"name"}},
      {"removeMcpServer", {"name"}},
      {"removeCommand", {"pattern"}},
  };
  if (!arguments.is_object()) return nullptr;
  const Value* operation = arguments.get("operation");
  if (!operation || !operation->is_string()) return nullptr;
  for (const Operation& candidate : operations) {
    if (candidate.name != operation->as_string()) continue;
    for (const auto& [key, value] : arguments.as_object()) {
      // A key the call gave twice, the tag's too, refuses the adjustment.
      if (arguments.as_object().repeated(key)) return nullptr;
      if (key == "operation") continue;
      if (std::find(candidate.keys.begin(), candidate.keys.end(), key) == candidate.keys.end()) {
        return nullptr;
      }
      if (!value.is_string() && !(value.is_null() && !candidate.all_required)) return nullptr;
    }
    if (candidate.all_required) {
      for (std::string_view key : candidate.keys) {
        if (!arguments.get(key)) return nullptr;
      }
    }
    return &candidate;
  }
  return nullptr;
}

std::optional<std::string> given_text(const Value& arguments, std::string_view key) {
  const Value* value = arguments.get(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->as_string();
}

}  // namespace

std::string bare_read_failure(const std::exception& error, const HeldFolder& bot) {
  std::string text = ipc::error_message(error);
  const std::string folder = bot.path().string() + "/";
  if (text.starts_with(folder)) {
    const size_t colon = text.find(": ", folder.size());
    if (colon != std::string::npos) text.erase(0, colon + 2);
  }
  return text;
}

ToolOutcome run_bot_adjust_self(const std::filesystem::path& root, std::string_view bot,
                                const Value& arguments) {
  const Operation* operation = adjustment_operation(arguments);
  if (!operation) return tool_refused(std::string(kInvalidAdjustment));
  HeldFolder folder = open_bot_folder(root, bot);
  if (operation->name == "updateInstructions") {
    save_bot_instructions(root, bot, arguments.get("instructions")->as_string());
    return tool_done("Atualizei suas instruções. A mudança vale na próxima resposta.");
  }
  if (operation->name == "updateProfile") {
    ProfileAdjustment adjustment{given_text(arguments, "name"), given_text(arguments, "title"),
                                 given_text(arguments, "color"), given_text(arguments, "model"),
                                 given_text(arguments, "team")};
    if (!adjustment.name && !adjustment.title && !adjustment.color && !adjustment.model &&
        !adjustment.team) {
      return tool_refused("Informe pelo menos um campo de perfil para atualizar.");
    }
    adjust_bot_profile(root, bot, adjustment);
    return tool_done("Atualizei seu perfil. A mudança vale na próxima resposta.");
  }
  const std::string& name = arguments.get(operation->keys.front())->as_string();
  if (operation->name == "removeSkill") {
    remove_installed_skill(folder, name);
    return tool_done("Removi a skill " + name + ".");
  }
  if (operation->name == "removeCommand") {
    remove_command_pattern(root, bot, name);
    return tool_done("Removi o padrão de comando " + name + ".");
  }
  remove_bot_mcp_server(folder, name);
  return tool_done("Removi o servidor MCP " + name + ".");
}

ToolOutcome run_bot_read_self(const std::filesystem::path& root, std::string_view bot,
                              bool channel) {
  if (channel) return tool_refused("Configurações pessoais só podem ser lidas no chat direto.");
  HeldFolder folder = open_bot_folder(root, bot);
  BotSettings settings;
  std::string instructions;
  try {
    settings = read_bot_json_in(folder);
    instructions = read_bot_instructions(folder);
  } catch (const BotError&) {
    throw;
  } catch (const std::exception& error) {
    return tool_refused(bare_read_failure(error, folder));
  }
  Array skills;
  for (const BotSkill& skill : list_installed_skills(folder)) {
    skills.push_back(Object{{"name", skill.name}, {"description", skill.description}});
  }
  // Names and transports only: a server's command line or address never reaches the bot.
  Array mcp_servers;
  for (const BotMcpServer& server : list_bot_mcp_servers(folder)) {
    mcp_servers.push_back(Object{{"name", server.name},
                                 {"transport", server.kind == McpKind::Url ? "url" : "command"}});
  }
  Array projects;
  for (const Grant& grant : settings.projects) {
    projects.push_back(Object{{"id", grant.id}, {"name", grant.name}});
  }
  Array commands;
  for (const std::string& pattern : settings.commands) commands.emplace_back(pattern);
  const Value document =
      Object{{"profile", Object{{"name", settings.name},
                                {"title", or_null(settings.title)},
                                {"color", settings.color},
                                {"provider", settings.provider},
                                {"model", or_null(settings.model)},
                                {"teamLabel", or_null(settings.team)}}},
             {"instructions", instructions},
             {"approvalMode", settings.approval_mode == ApprovalMode::Ask ? "ask" : "autonomous"},
             {"projects", std::move(projects)},
             {"defaultProjectId", or_null(settings.default_project_id)},
             {"commands", std::move(commands)},
             {"skills", std::move(skills)},
             {"mcpServers", std::move(mcp_servers)}};
  return tool_done(json::to_string(document));
}

ToolOutcome run_bot_memory_update(const std::filesystem::path& root, std::string_view bot,
                                  const Value& arguments, std::string_view date) {
  const std::optional<std::string> add = trimmed_text(arguments, "add");
  const std::optional<std::string> remove = trimmed_text(arguments, "remove");
  if (!add && !remove) {
    return tool_refused(
        "Informe add (uma nota para guardar) ou remove (um trecho da nota a apagar).");
  }
  HeldFolder folder = open_bot_folder(root, bot);
  std::string answer;
  if (remove) {
    const size_t removed = remove_memory_note(folder, *remove);
    answer = "Apaguei " + std::to_string(removed) + " nota(s) que citavam \"" + *remove + "\".";
  }
  if (add) {
    const size_t moved = write_memory_with_archive(folder, *add, date);
    if (!answer.empty()) answer += ' ';
    answer += moved == 0 ? std::string("Anotei.")
                         : "Anotei. A memória estava cheia, então " + std::to_string(moved) +
                               " nota(s) antiga(s) foram para o arquivo.";
  }
  return tool_done(answer);
}

ToolOutcome run_bot_memory_topic(const std::filesystem::path& root, std::string_view bot,
                                 const Value& arguments, std::string_view date) {
  const std::optional<std::string> topic = trimmed_text(arguments, "topic");
  if (!topic) return tool_refused("Informe o tópico com o campo topic.");
  HeldFolder folder = open_bot_folder(root, bot);
  if (const auto add = unblank_text(arguments, "add")) {
    add_topic_note(folder, *topic, trimmed_text(arguments, "title"),
                   trimmed_text(arguments, "aliases"), *add, date);
    return tool_done("Anotei no tópico " + *topic + ".");
  }
  if (const auto write = unblank_text(arguments, "write")) {
    write_memory_topic(folder, *topic, *write);
    return tool_done("Reescrevi o tópico " + *topic + ".");
  }
  return tool_done(read_memory_topic(folder, *topic));
}

}  // namespace vesk::desktop::bots
