#include "desktop/bots/registry/configuration.hpp"

#include <type_traits>

#include "core/text/trim.hpp"

namespace vesk::desktop::bots {

VESK_JSON_DEFINE_CODEC(ConfigurationChange);

namespace {

using json::Array;
using json::Object;
using json::Value;

Value string_schema() {
  return Object{{"type", "string"}};
}

Array string_array(const std::vector<std::string>& items) {
  Array out;
  for (const std::string& item : items) out.emplace_back(item);
  return out;
}

std::string joined_description() {
  const Value example = Object{{"reason", "Conectar o MCP pedido"},
                               {"change", Object{{"operation", "addMcpUrl"},
                                                 {"name", "exemplo"},
                                                 {"url", "http://127.0.0.1:8765/mcp"}}}};
  const std::string_view parts[] = {
      "No chat direto, proponha uma mudança que a pessoa revisará no cartão do Vesk antes da "
      "aplicação.",
      "Use um único comando CLI com o JSON entre aspas simples.",
      "",  // the example, below
      "Campos de change por operação: updateInstructions usa instructions; addSkill usa path "
      "absoluto; addMcpCommand usa name, command e args opcional; createBot usa name e "
      "instructions.",
      "Nunca passe tokens, senhas, chaves, valores de env ou headers.",
      "Conexões com credenciais devem ser configuradas pela pessoa na aba de detalhes.",
  };
  std::string out;
  for (const std::string_view part : parts) {
    if (!out.empty()) out += ' ';
    if (part.empty()) {
      out += "Exemplo para MCP HTTP: " + json::to_string(example) + ".";
    } else {
      out += part;
    }
  }
  return out;
}

}  // namespace

Value change_operation_schema(std::string_view operation, Object properties,
                              const std::vector<std::string_view>& required) {
  properties.append_new("operation", Object{{"const", operation}});
  Array names{Value("operation")};
  for (const std::string_view name : required) names.emplace_back(name);
  return Object{{"type", "object"},
                {"properties", std::move(properties)},
                {"required", std::move(names)},
                {"additionalProperties", false}};
}

Value bot_configure_tool() {
  Array operations{
      change_operation_schema("updateInstructions", Object{{"instructions", string_schema()}},
                              {"instructions"}),
      change_operation_schema("addSkill", Object{{"path", string_schema()}}, {"path"}),
      change_operation_schema("addMcpUrl",
                              Object{{"name", string_schema()}, {"url", string_schema()}},
                              {"name", "url"}),
      change_operation_schema(
          "addMcpCommand",
          Object{{"name", string_schema()},
                 {"command", string_schema()},
                 {"args", Object{{"type", "array"}, {"items", string_schema()}}}},
          {"name", "command"}),
      change_operation_schema("createBot",
                              Object{{"name", string_schema()}, {"instructions", string_schema()}},
                              {"name", "instructions"}),
  };
  Object properties{
      {"reason",
       Object{{"type", "string"}, {"description", "Explique por que a pessoa deveria aprovar."}}},
      {"change", Object{{"oneOf", std::move(operations)}}}};
  return Object{{"name", "bot_configure"},
                {"description", joined_description()},
                {"inputSchema", Object{{"type", "object"},
                                       {"properties", std::move(properties)},
                                       {"required", Array{"reason", "change"}},
                                       {"additionalProperties", false}}}};
}

std::vector<std::string> change_card_items(const ConfigurationChange& change) {
  using core::text::trim;
  namespace op = configuration_change;
  return std::visit(
      [](const auto& c) -> std::vector<std::string> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, op::UpdateInstructions>) {
          return {std::string(trim(c.instructions))};
        } else if constexpr (std::is_same_v<C, op::AddSkill>) {
          return {c.name, c.path};
        } else if constexpr (std::is_same_v<C, op::AddMcpUrl>) {
          return {c.name, c.url};
        } else if constexpr (std::is_same_v<C, op::AddMcpCommand>) {
          std::vector<std::string> line{c.command};
          line.insert(line.end(), c.args.begin(), c.args.end());
          return {c.name, json::to_string(Value(string_array(line)))};
        } else {
          return {std::string(trim(c.name)), std::string(trim(c.instructions))};
        }
      },
      static_cast<const ConfigurationChange::variant&>(change));
}

std::optional<std::pair<std::string, Value>> change_mcp_server(const ConfigurationChange& change) {
  namespace op = configuration_change;
  if (const auto* command = std::get_if<op::AddMcpCommand>(&change)) {
    return std::pair<std::string, Value>(command->name,
                                         Object{{"type", "stdio"},
                                                {"command", command->command},
                                                {"args", string_array(command->args)}});
  }
  if (const auto* url = std::get_if<op::AddMcpUrl>(&change)) {
    return std::pair<std::string, Value>(url->name, Object{{"type", "http"}, {"url", url->url}});
  }
  return std::nullopt;
}

}  // namespace vesk::desktop::bots
