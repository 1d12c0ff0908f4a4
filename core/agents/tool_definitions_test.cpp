// The tool list that agents see: its golden text, and the shape of every definition checked
// against a table (order, properties, presence of `required`, annotations).
#include "core/agents/tool_definitions.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/agents/browser_tools.hpp"
#include "core/agents/testing/golden_file.hpp"
#include "core/json/json.hpp"

namespace vesk::core::agents {
namespace {

using json::Value;

std::string keys_of(const Value& object) {
  std::string out;
  for (const auto& [key, value] : object.as_object()) out += (out.empty() ? "" : ",") + key;
  return out;
}

std::optional<std::string> required_of(const Value& schema) {
  const Value* required = schema.get("required");
  if (required == nullptr) return std::nullopt;
  std::string out;
  for (const Value& name : required->as_array()) out += (out.empty() ? "" : ",") + name.as_string();
  return out;
}

TEST(ToolDefinitions, FullListMatchesItsGoldenText) {
  testing::expect_golden("cli_list.json",
                         json::to_string_pretty(Value(all_tool_definitions())) + "\n");
}

TEST(ToolDefinitions, EveryDefinitionHasItsPlaceFieldsAndHints) {
  struct Row {
    const char* name;
    const char* properties;
    std::optional<std::string> required;  // nullopt: no `required` key
    bool read_only;
    bool open_world;
  };
  const std::optional<std::string> none;
  const Row rows[] = {
      {"browser_snapshot", "", none, true, true},
      {"browser_navigate", "url", "url", true, true},
      {"browser_history", "direction", "direction", true, true},
      {"browser_click", "ref,double", "ref", false, true},
      {"browser_type", "text,ref,clear,submit", "text", false, true},
      {"browser_press_key", "key", "key", false, true},
      {"browser_scroll", "direction,amount,ref", none, true, true},
      {"browser_wait", "ms,text,timeoutMs", none, true, true},
      {"browser_screenshot", "", none, true, true},
      {"browser_select_option", "ref,value", "ref,value", false, true},
      {"browser_console", "level", none, true, true},
      {"browser_network", "all", none, true, true},
      {"vesk_member_add", "role,task,acceptance,dependsOn,key,start,agent,parentId,members", none,
       false, false},
      {"vesk_member_dismiss", "memberId", "memberId", false, false},
      {"vesk_team_read", "", none, false, false},
      {"vesk_worker_start", "memberId,agent,worktree,model,effort", "memberId,agent,worktree",
       false, false},
      {"vesk_worker_read", "memberId", "memberId", false, false},
      {"vesk_ask", "memberId,text,waitSeconds,batch", none, false, false},
      {"vesk_member_ask", "memberId,text,waitSeconds", "memberId,text", false, false},
      {"vesk_assign", "memberId,task,acceptance", "memberId,task", false, false},
      {"vesk_worker_replace", "memberId,agent,model,effort", "memberId,agent", false, false},
      {"vesk_worker_land", "memberId", "memberId", false, false},
      {"vesk_role_list", "", none, false, false},
      {"vesk_role_save", "name,prompt", "name,prompt", false, false},
      {"vesk_role_delete", "name", "name", false, false},
      {"vesk_note_read", "name,worktree", "", false, false},
      {"vesk_note_write", "name,content,worktree", "name,content", false, false},
      {"vesk_note_edit", "name,old,new,worktree", "name,old,new", false, false},
      {"vesk_note_delete", "name,worktree", "name", false, false},
      {"vesk_note_link", "name,memberId,worktree", "name,memberId", false, false},
      {"vesk_note_unlink", "name,memberId,worktree", "name,memberId", false, false},
      {"vesk_report", "outcome,summary", "outcome,summary", false, false},
      {"vesk_check", "waitSeconds", none, false, false},
      {"vesk_worker_stop", "memberId", "memberId", false, false},
  };
  const json::Array tools = all_tool_definitions();
  ASSERT_EQ(tools.size(), std::size(rows));
  for (size_t i = 0; i < tools.size(); ++i) {
    const Row& row = rows[i];
    const Value& tool = tools[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(tool.get("name")->as_string(), row.name);
    EXPECT_EQ(keys_of(tool), "name,description,inputSchema,annotations");
    EXPECT_FALSE(tool.get("description")->as_string().empty());
    const Value& schema = *tool.get("inputSchema");
    EXPECT_EQ(schema.get("type")->as_string(), "object");
    EXPECT_EQ(keys_of(*schema.get("properties")), row.properties);
    EXPECT_EQ(required_of(schema), row.required);
    EXPECT_EQ(json::to_string(*tool.get("annotations")),
              std::string("{\"readOnlyHint\":") + (row.read_only ? "true" : "false") +
                  ",\"openWorldHint\":" + (row.open_world ? "true" : "false") + "}");
  }
}

TEST(ToolDefinitions, NestedSchemasKeepTheirOrderAndBounds) {
  const json::Array tools = team_tool_definitions();
  ASSERT_EQ(tools.size(), 22u);
  auto tool = [&](std::string_view name) -> const Value& {
    for (const Value& t : tools) {
      if (t.get("name")->as_string() == name) return *t.get("inputSchema")->get("properties");
    }
    throw std::logic_error("no tool " + std::string(name));
  };
  const Value& add = tool("vesk_member_add");
  const Value& members = *add.get("members");
  EXPECT_EQ(keys_of(members), "type,description,items");
  EXPECT_EQ(required_of(*members.get("items")), "role,task");
  // The items take exactly the seven single-member fields, identical to the top-level ones.
  json::Object single;
  for (const auto& [key, value] : add.as_object()) {
    if (key != "parentId" && key != "members") single.set(key, value);
  }
  EXPECT_EQ(*members.get("items")->get("properties"), Value(single));
  EXPECT_EQ(Value(single), Value(member_fields_schema()));

  const Value& ask = tool("vesk_ask");
  EXPECT_EQ(
      json::to_string(*ask.get("waitSeconds")),
      R"({"type":"integer","minimum":0,"maximum":540,"description":"How long to wait for the answer. Leave it out to send without waiting."})");
  EXPECT_EQ(
      json::to_string(*ask.get("batch")->get("items")),
      R"({"type":"object","properties":{"memberId":{"type":"string"},"text":{"type":"string"}},"required":["memberId","text"]})");
  EXPECT_EQ(*tool("vesk_member_ask").get("waitSeconds"), *ask.get("waitSeconds"));
  EXPECT_EQ(json::to_string(*tool("vesk_check").get("waitSeconds")->get("maximum")), "90");

  EXPECT_EQ(json::to_string(*tool("vesk_worker_start").get("worktree")->get("enum")),
            R"(["new","current","previous"])");
  for (const char* field : {"model", "effort"}) {
    EXPECT_EQ(*tool("vesk_worker_start").get(field), *tool("vesk_worker_replace").get(field));
  }
  EXPECT_EQ(*tool("vesk_worker_start").get("effort"), effort_field_schema());
  EXPECT_EQ(json::to_string(*tool("vesk_report").get("outcome")),
            R"({"type":"string","enum":["done","failed"]})");
}

TEST(ToolDefinitions, BotListMatchesItsGoldenText) {
  testing::expect_golden(
      "bot_tools.json",
      json::to_string_pretty(Value(adapt_tools_for_bot(orchestration_tool_definitions()))) + "\n");
}

TEST(ToolDefinitions, BotVariantsChangeOnlyTheirThreeThings) {
  const json::Array agent = team_tool_definitions();
  const json::Array orchestration = orchestration_tool_definitions();
  const json::Array bot = adapt_tools_for_bot(orchestration);
  ASSERT_EQ(orchestration.size(), 23u);
  ASSERT_EQ(bot.size(), 22u);
  EXPECT_EQ(bot.back().get("name")->as_string(), "vesk_task_command");
  size_t b = 0;
  for (const Value& tool : agent) {
    const std::string& name = tool.get("name")->as_string();
    SCOPED_TRACE(name);
    if (name == "vesk_report") continue;
    const Value& mine = bot[b++];
    ASSERT_EQ(mine.get("name")->as_string(), name);
    const Value& schema = *mine.get("inputSchema");
    if (name == "vesk_member_add") {
      EXPECT_EQ(keys_of(*schema.get("properties")),
                "role,task,acceptance,dependsOn,key,start,agent,parentId,members,target");
      EXPECT_EQ(json::to_string(*schema.get("properties")->get("target")->get("required")),
                R"(["projectId"])");
      EXPECT_EQ(schema.get("required"), nullptr);
    } else if (name == "vesk_worker_start") {
      EXPECT_EQ(required_of(schema), "memberId,agent,worktree");
    } else {
      EXPECT_EQ(mine, tool);
    }
  }
  const Value& task = *bot.back().get("inputSchema");
  EXPECT_EQ(keys_of(task), "type,properties,required,additionalProperties");
  EXPECT_EQ(required_of(task), "memberId,worktree,argv");
  EXPECT_EQ(json::to_string(*bot.back().get("annotations")),
            R"({"readOnlyHint":false,"openWorldHint":false})");
}

TEST(ToolDefinitions, EachCallBuildsAFreshList) {
  json::Array first = all_tool_definitions();
  const json::Array second = all_tool_definitions();
  EXPECT_EQ(first, second);
  first[12].as_object().set("name", "changed");
  first[0].as_object().find("inputSchema")->as_object().set("type", "changed");
  EXPECT_EQ(all_tool_definitions(), second);
  EXPECT_NE(first, second);
}

TEST(BrowserTools, KindsAreFoundByTheirExactNameOnly) {
  for (BrowserToolKind kind : kBrowserToolKinds) {
    EXPECT_EQ(browser_tool_kind_from_name(browser_tool_name(kind)), kind)
        << browser_tool_name(kind);
  }
  for (const char* name : {"Browser_click", "browser_Click", "browser_click ", " browser_click",
                           "browser_", "browser", "", "vesk_ask", "browser_click\n"}) {
    EXPECT_EQ(browser_tool_kind_from_name(name), std::nullopt) << "'" << name << "'";
  }
  // The shared ref schema is the same wherever a tool takes a ref.
  const Value click_ref =
      *browser_tool_input_schema(BrowserToolKind::Click).get("properties")->get("ref");
  for (BrowserToolKind kind :
       {BrowserToolKind::Type, BrowserToolKind::Scroll, BrowserToolKind::SelectOption}) {
    EXPECT_EQ(*browser_tool_input_schema(kind).get("properties")->get("ref"), click_ref);
  }
}

}  // namespace
}  // namespace vesk::core::agents
