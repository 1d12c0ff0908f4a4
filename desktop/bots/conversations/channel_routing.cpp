#include "desktop/bots/conversations/channel_routing.hpp"

#include <string_view>
#include <unordered_set>

#include "core/files/text.hpp"
#include "core/json/json.hpp"
#include "core/text/trim.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr size_t kInstructionsShown = 160;

}  // namespace

std::string_view routing_system_prompt() {
  return "Você escolhe quais membros de um canal respondem à última mensagem da pessoa. Responda "
         "somente com JSON, no formato {\"answer\": [\"id\", ...]}, com os ids dos membros que "
         "devem responder, na ordem em que devem falar. Use uma lista vazia se ninguém deve "
         "responder. Não escreva mais nada.";
}

std::vector<std::string> routing_member_lines(const std::vector<RoutingMember>& members) {
  std::vector<std::string> lines;
  for (const RoutingMember& m : members) {
    std::string line = "- " + m.id + ": " + m.name;
    if (m.team) line += " (" + *m.team + ")";
    line += " — ";
    line += core::files::first_scalars(core::text::trim(m.instructions), kInstructionsShown);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string routing_prompt(const std::vector<RoutingMember>& members, std::string_view transcript) {
  std::string prompt = "Membros do canal:\n";
  const std::vector<std::string> lines = routing_member_lines(members);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) prompt += "\n";
    prompt += lines[i];
  }
  prompt += "\n\nConversa até agora, da mais antiga para a mais nova:\n";
  prompt += transcript;
  prompt += "\n\nDecida quem responde à última mensagem da pessoa.";
  return prompt;
}

std::optional<std::vector<std::string>> routing_answer(std::string_view reply,
                                                       const std::vector<std::string>& member_ids) {
  const size_t open = reply.find('{');
  const size_t close = reply.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  core::json::Value value;
  try {
    value = core::json::parse(reply.substr(open, close - open + 1));
  } catch (const core::json::Error&) {
    return std::nullopt;
  }
  const core::json::Value* answer = value.get("answer");
  if (!answer || !answer->is_array()) return std::nullopt;
  const std::unordered_set<std::string_view> members(member_ids.begin(), member_ids.end());
  std::unordered_set<std::string_view> taken;
  std::vector<std::string> ids;
  for (const core::json::Value& entry : answer->as_array()) {
    if (!entry.is_string()) continue;
    const std::string& id = entry.as_string();
    if (members.contains(id) && taken.insert(id).second) ids.push_back(id);
  }
  return ids;
}

}  // namespace vesk::desktop::bots
