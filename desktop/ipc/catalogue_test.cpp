#include "desktop/ipc/catalogue.hpp"

#include <gtest/gtest.h>

namespace vesk::desktop::ipc {
namespace {
namespace json = core::json;

struct Preset {
  std::string id;
};
VESK_JSON_RECORD(Preset, .module("test::presets").doc(" One preset.").fields(VESK_FIELD(id)))

struct Capture {};

CommandTable table_in_reverse_order() {
  CommandTable table;
  table.add("performance_ui_delay", {"capture", "generation", "delay_ms"}, "",
            [](State<Capture>, uint32_t, uint32_t) {});
  table.add("bots_mcp_answer", {"answer"}, "", [](std::string) {});
  table.add("agent_presets", {}, " The presets a new terminal offers.",
            [] { return std::vector<Preset>{}; });
  table.add("remote_preview_stop", {"id"}, "", [](std::string) { return std::vector<Preset>{}; });
  table.add("app_info", {}, "", [] { return Preset{}; });
  return table;
}

TEST(Catalogue, DescribesRegisteredCommandsInCatalogueOrder) {
  const CommandTable table = table_in_reverse_order();
  json::TypeCollection types;
  const auto records = command_catalogue(table, types);
  ASSERT_EQ(records.size(), 5u);
  std::vector<std::string> names;
  for (const auto& r : records) names.push_back(r.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"app_info", "remote_preview_stop", "performance_ui_delay",
                                      "bots_mcp_answer", "agent_presets"}));
  const auto& delay = records[2];
  EXPECT_FALSE(delay.asynchronous);
  EXPECT_EQ(delay.arguments, (std::vector<std::pair<std::string, std::string>>{
                                 {"generation", "number"}, {"delay_ms", "number"}}));
  EXPECT_FALSE(delay.result);  // declared without a result
  EXPECT_FALSE(delay.error);
  EXPECT_EQ(records[1].error, "string");
  EXPECT_EQ(records[1].result, "Array<Preset>");
  EXPECT_EQ(records[3].result, "null");  // nothing, but it can fail
  EXPECT_EQ(records[3].error, "IpcError");
  EXPECT_EQ(records[4].doc, " The presets a new terminal offers.");
  // A named type used by several commands is described once.
  ASSERT_NE(types.find("test::presets::Preset"), nullptr);
  EXPECT_EQ(types.registrations().size(), 3u);  // Preset, IpcError, IpcErrorKind
}

std::string file_text(const std::vector<BindingFile>& files, std::string_view name) {
  for (const auto& file : files) {
    if (file.name == name) return file.text;
  }
  ADD_FAILURE() << "no generated file " << name;
  return {};
}

TEST(Catalogue, BindingsCarryTypesCommandsAndEvents) {
  const CommandTable table = table_in_reverse_order();
  const EventRegistry events;
  const auto files = render_bindings(table, events);
  const std::string commands = file_text(files, "commands.ts");
  for (const char* fragment : {
           "import { send, toResult, type Result } from \"./runtime\";\n",
           "export type Preset = {",
           "export type IpcErrorKind =\n  | \"notAGitRepo\"\n  | \"bareRepo\"",
           "export type IpcError = {",
           "  performanceUiDelay(generation: number, delayMs: number): Promise<null> {\n"
           "    return send<null>(\"performance_ui_delay\", { generation, delayMs });",
           "  remotePreviewStop(id: string): Promise<Result<Array<Preset>, string>> {\n"
           "    return toResult<Array<Preset>, string>(send<Array<Preset>>(\"remote_preview_stop\", "
           "{ id }));",
           "  /**\n   * The presets a new terminal offers.\n   */\n  agentPresets(): "
           "Promise<Array<Preset>> {",
       }) {
    EXPECT_NE(commands.find(fragment), std::string::npos) << fragment << "\n---\n" << commands;
  }
  // Every declared event is listed; one whose payload type is not recorded carries `unknown`.
  const std::string event_list = file_text(files, "events.ts");
  EXPECT_EQ(event_list.find("import"), std::string::npos) << event_list;
  EXPECT_NE(event_list.find("  chatGptAuthChanged: \"chat-gpt-auth-changed\",\n"), std::string::npos)
      << event_list;
  EXPECT_NE(event_list.find("  \"team-changed\": unknown;\n"), std::string::npos) << event_list;
  EXPECT_NE(file_text(files, "runtime.ts").find("export class Channel<T = unknown>"),
            std::string::npos);
}

}  // namespace
}  // namespace vesk::desktop::ipc
