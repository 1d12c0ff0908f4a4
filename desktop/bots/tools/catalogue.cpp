#include "desktop/bots/tools/catalogue.hpp"

#include <optional>
#include <utility>

#include "core/files/text.hpp"
#include "core/text/trim.hpp"
#include "desktop/orchestration/tool_dispatch.hpp"

namespace vesk::desktop::bots {
namespace {

using json::Array;
using json::Object;
using json::Value;

constexpr size_t kReasonChars = 500;

Value text_property(std::string_view description = {}) {
  Object out{{"type", "string"}};
  if (!description.empty()) out.append_new("description", description);
  return out;
}

Value hints(bool read_only) {
  return Object{{"readOnlyHint", read_only}, {"openWorldHint", false}};
}

Value schema(Object properties, Array required, bool closed) {
  Object out{{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) out.append_new("required", std::move(required));
  if (closed) out.append_new("additionalProperties", false);
  return out;
}

Value tool(std::string_view name, std::string_view description, Value input,
           std::optional<Value> annotations = std::nullopt) {
  Object out{{"name", name}, {"description", description}, {"inputSchema", std::move(input)}};
  if (annotations) out.append_new("annotations", std::move(*annotations));
  return out;
}

Value read_self() {
  return tool("bot_read_self",
              "Lê suas configurações no chat direto: perfil, instruções, modo de aprovação, "
              "projetos, comandos, skills e nomes/transportes MCP. Não revela caminhos locais, "
              "URLs, comandos de inicialização, variáveis de ambiente, headers ou credenciais.",
              schema(Object{}, Array{}, true), hints(true));
}

Value adjust_self() {
  Value name_only = Object{{"name", text_property()}};
  Array variants;
  variants.push_back(operation_variant_schema(
      "updateInstructions",
      Object{{"instructions", Object{{"type", "string"}, {"maxLength", 8000}}}}, {"instructions"}));
  variants.push_back(operation_variant_schema(
      "updateProfile",
      Object{{"name", Object{{"type", "string"}, {"minLength", 1}, {"maxLength", 40}}},
             {"title", Object{{"type", "string"},
                              {"maxLength", 120},
                              {"description", "Use string vazia para remover a descrição curta."}}},
             {"color", Object{{"type", "string"},
                              {"enum", Array{"rose", "sky", "indigo", "violet", "amber", "green",
                                             "teal", "graphite"}}}},
             {"model", Object{{"type", "string"},
                              {"maxLength", 80},
                              {"description", "Use string vazia para voltar ao modelo padrão."}}},
             {"team", Object{{"type", "string"},
                             {"maxLength", 24},
                             {"description", "Use string vazia para remover o rótulo."}}}},
      {}));
  variants.push_back(operation_variant_schema("removeSkill", name_only, {"name"}));
  variants.push_back(operation_variant_schema("removeMcpServer", name_only, {"name"}));
  variants.push_back(
      operation_variant_schema("removeCommand", Object{{"pattern", text_property()}}, {"pattern"}));
  return tool("bot_adjust_self",
              "Ajusta apenas seu perfil, suas instruções ou reduz capacidades removendo skills, "
              "MCPs e padrões de comando. Não pode conceder acesso a projetos, adicionar "
              "comandos/skills/MCPs, mudar o modo de aprovação nem ampliar permissões. No modo "
              "Ask, esta chamada passa pela aprovação geral.",
              Object{{"type", "object"}, {"oneOf", std::move(variants)}});
}

Value attach_image() {
  return tool(
      "bot_attach_image",
      "Entrega ao usuário um PNG existente de um projeto já liberado, anexado no chat direto, "
      "incluindo o nó de bot do Team. Sem URL, caminho absoluto, desenho por texto ou geração de "
      "imagens. O PNG precisa ter até 4 MiB. Use para devolver uma captura ou imagem que o "
      "usuário pediu, não para anexar arquivos por conta própria.",
      schema(Object{{"projectId", text_property("Id exato de bot_list_workspaces.")},
                    {"path", text_property("Caminho relativo do PNG no worktree, com barras "
                                           "normais.")},
                    {"worktree", text_property("Nome da pasta do worktree registrado, sem barras. "
                                               "Informe se o mesmo caminho existir em mais de um "
                                               "worktree.")}},
             Array{"projectId", "path"}, true),
      hints(false));
}

Value ui_catalog() {
  return tool(
      "bot_ui_catalog",
      "Descobre componentes de UI disponíveis na conversa direta. Sem query lista os "
      "componentes renderizáveis; com query retorna os esquemas e módulos do UI SDK "
      "correspondentes.",
      schema(Object{{"query", Object{{"type", "string"}, {"maxLength", 100}}}}, Array{}, false),
      hints(true));
}

Value list_workspaces() {
  return tool("bot_list_workspaces",
              "Lista os projetos registrados, o contexto padrão e o que você pode acessar. Passe "
              "projectId para listar worktrees e hosts exatos de um projeto já aprovado. Não use "
              "nomes aproximados para delegar.",
              schema(Object{{"projectId", text_property()}}, Array{}, false));
}

Value memory_update() {
  return tool(
      "bot_memory_update",
      "Guarda ou apaga notas da sua memória, que volta nas próximas conversas. Use add para "
      "guardar um fato duradouro que a pessoa pediu para você lembrar, ou que ela claramente quer "
      "que você saiba (preferências, nomes, decisões). Use remove, com um trecho da nota, para "
      "apagar uma nota desatualizada. Nunca guarde senhas, chaves ou tokens: eles são apagados.",
      schema(Object{{"add", text_property("A nota a guardar, curta e autoexplicativa.")},
                    {"remove", text_property("Um trecho (3 caracteres ou mais) das notas a "
                                             "apagar.")}},
             Array{}, false));
}

Value memory_topic() {
  return tool(
      "bot_memory_topic",
      "Lê ou escreve um tópico da sua memória: notas longas sobre um assunto (uma viagem, um "
      "projeto, uma pessoa), que não carregam sozinhas. Sem add nem write, devolve o texto do "
      "tópico. Com add, acrescenta uma nota datada (cria o tópico se for novo). Com write, "
      "substitui o tópico inteiro, para corrigir. Nunca guarde senhas, chaves ou tokens: eles são "
      "apagados.",
      schema(Object{{"topic", text_property("O nome do tópico: letras minúsculas, dígitos e "
                                            "hífen, como viagem-lisboa.")},
                    {"add", text_property("A nota a acrescentar, curta e autoexplicativa.")},
                    {"write", text_property("O texto novo do tópico inteiro.")},
                    {"title", text_property("Só num tópico novo: o título.")},
                    {"aliases", text_property("Só num tópico novo: outras palavras para o "
                                              "assunto, separadas por vírgula.")}},
             Array{"topic"}, false));
}

Value start_command() {
  return tool("bot_start_command",
              "Inicia um comando que continua rodando depois da sua resposta, como um servidor de "
              "desenvolvimento. O comando precisa casar com um padrão que a pessoa liberou (peça "
              "com bot_request, kind \"commands\") e ser só o programa e os argumentos: sem ;, "
              "&&, |, $, crase, redirecionamento ou quebra de linha. Para comandos que terminam "
              "logo, use a ferramenta Bash.",
              schema(Object{{"command", text_property("O programa e os argumentos.")}},
                     Array{"command"}, false));
}

Value commands_status() {
  return tool("bot_commands_status",
              "Lista os comandos que você iniciou com bot_start_command: se ainda rodam e o fim "
              "do que imprimiram.",
              schema(Object{}, Array{}, false));
}

Value stop_command() {
  return tool("bot_stop_command",
              "Para um comando que você iniciou, pelo id que bot_start_command ou "
              "bot_commands_status deram.",
              schema(Object{{"id", text_property("O id do comando.")}}, Array{"id"}, false));
}

Value request() {
  return tool(
      "bot_request",
      "Pede à pessoa uma permissão. A pessoa aprova no chat; depois você retoma a tarefa sozinho. "
      "Use kind \"project\" com o nome ou id de um projeto (de bot_list_workspaces) para poder ler "
      "o contexto e coordenar workers nele com as ferramentas vesk_*. Use kind \"commands\" com "
      "padrões de comando, como \"vuraz-ezu *\", para poder rodá-los: o padrão começa pelo "
      "programa, e o * cobre os argumentos. Peça só o que a tarefa precisa. Não existe padrão que "
      "libere qualquer comando, e shells como bash, sh e sudo são recusados.",
      schema(Object{{"kind", Object{{"type", "string"},
                                    {"enum", Array{"project", "commands"}},
                                    {"description", "O que você pede."}}},
                    {"items", Object{{"type", "array"},
                                     {"items", Object{{"type", "string"}}},
                                     {"description",
                                      "Para project: um projeto. Para commands: "
                                      "os padrões de comando."}}},
                    {"reason", text_property("Por que você precisa disso.")}},
             Array{"kind", "items", "reason"}, false));
}

}  // namespace

Array bot_tool_schemas() {
  return Array{read_self(),       adjust_self(),   attach_image(), ui_catalog(),
               list_workspaces(), memory_update(), memory_topic(), start_command(),
               commands_status(), stop_command(),  request()};
}

BotToolCatalogue program_tool_catalogue() {
  return BotToolCatalogue{bot_tool_schemas, {}};
}

Value operation_variant_schema(std::string_view operation, Value properties,
                               const std::vector<std::string>& required) {
  Object props = properties.is_object() ? std::move(properties.as_object()) : Object{};
  props.append_new("operation", Object{{"const", operation}});
  Array names{"operation"};
  for (const std::string& name : required) names.emplace_back(name);
  return Object{{"type", "object"},
                {"properties", std::move(props)},
                {"required", std::move(names)},
                {"additionalProperties", false}};
}

Array connector_tools_only(Array tools) {
  Array out;
  for (Value& definition : tools) {
    const Value* name = definition.is_object() ? definition.get("name") : nullptr;
    if (name && name->is_string() &&
        (name->as_string() == "bot_connector_list" || name->as_string() == "bot_connector_read")) {
      out.push_back(std::move(definition));
    }
  }
  return out;
}

Value tool_text_result(const std::string& text, bool is_error) {
  return orchestration::tool_result_json(text, is_error);
}

std::variant<std::string, ReasonMissing> required_reason(const Value& arguments) {
  const Value* reason = arguments.is_object() ? arguments.get("reason") : nullptr;
  if (!reason || !reason->is_string()) return ReasonMissing{};
  const std::string_view trimmed = core::text::trim(reason->as_string());
  if (trimmed.empty()) return ReasonMissing{};
  return std::string(core::files::first_scalars(trimmed, kReasonChars));
}

}  // namespace vesk::desktop::bots
