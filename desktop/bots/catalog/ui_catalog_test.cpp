// `bot_ui_catalog`: the built-in catalogue's shape, and how the search text filters, orders and
// shapes the components and the SDK modules.
#include "desktop/bots/catalog/ui_catalog.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

json::Value answer_for(const std::string& arguments) {
  const ToolOutcome outcome = run_bot_ui_catalog(json::parse(arguments));
  EXPECT_FALSE(outcome.is_error) << outcome.text;
  return json::parse(outcome.text);
}

std::vector<std::string> names(const json::Value& answer, const char* list = "components",
                               const char* key = "name") {
  std::vector<std::string> out;
  for (const json::Value& item : answer.get(list)->as_array())
    out.push_back(item.get(key)->as_string());
  return out;
}

TEST(BotUiCatalog, TheBuiltInCatalogueHoldsEveryComponentAndModule) {
  const json::Value catalogue = json::parse(ui_catalog_text());
  ASSERT_EQ(catalogue.as_object().size(), 2u);
  const auto& components = catalogue.get("components")->as_array();
  const auto& sdk = catalogue.get("sdk")->as_array();
  ASSERT_EQ(components.size(), 26u);
  ASSERT_EQ(sdk.size(), 68u);
  for (const json::Value& c : components) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : c.as_object()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "source", "props"}));
    const json::Value& props = *c.get("props");
    EXPECT_EQ(props.get("$schema")->as_string(), "https://json-schema.org/draft/2020-12/schema");
    EXPECT_FALSE(props.get("additionalProperties")->as_bool());
  }
  std::map<std::string, std::string> adapted;
  for (const json::Value& m : sdk) {
    if (!m.get("component")->is_null())
      adapted[m.get("module")->as_string()] = m.get("component")->as_string();
  }
  EXPECT_EQ(adapted,
            (std::map<std::string, std::string>{{"@ui-sdk/react/checkbox", "Checkbox"},
                                                {"@ui-sdk/react/collapsible", "Collapsible"},
                                                {"@ui-sdk/react/input", "Input"},
                                                {"@ui-sdk/react/number-input", "NumberInput"},
                                                {"@ui-sdk/react/select", "Select"},
                                                {"@ui-sdk/react/separator", "Divider"},
                                                {"@ui-sdk/react/slider", "Slider"},
                                                {"@ui-sdk/react/switch", "Switch"}}));
  EXPECT_EQ(components[8].get("props")->get("properties")->get("bind")->get("pattern")->as_string(),
            "^\\/[a-z][a-z0-9-]{0,63}$");
}

TEST(BotUiCatalog, SearchFiltersOrdersAndShapes) {
  const json::Value all = answer_for("{}");
  EXPECT_EQ(all.get("format")->as_string(), "vesk-ui");
  EXPECT_EQ(all.get("components")->as_array().size(), 26u);
  EXPECT_EQ(all.get("components")->as_array()[0].as_object().size(),
            2u);  // name and description only
  EXPECT_TRUE(all.get("sdkModules")->as_array().empty());
  EXPECT_NE(all.get("sdkSearch"), nullptr);
  EXPECT_EQ(json::to_string(answer_for(R"({"query":7})")), json::to_string(all));

  // Names first, then description or source matches in catalogue order.
  const json::Value table = answer_for(R"({"query":"  TABLE "})");
  // "inspectable" holds the search text too.
  EXPECT_EQ(names(table),
            (std::vector<std::string>{"Table", "TableRow", "TableCell", "Rect", "Circle"}));
  EXPECT_EQ(table.get("components")->as_array()[0].as_object().size(),
            4u);  // whole, props included
  const json::Value row = answer_for(R"({"query":"row"})");
  EXPECT_EQ(names(row), (std::vector<std::string>{"Row", "TableRow", "Table", "TableCell"}));

  const json::Value vesk = answer_for(R"({"query":"vesk"})");
  EXPECT_EQ(names(vesk).size(), 18u);
  EXPECT_EQ(names(vesk).front(), "Stack");
  EXPECT_TRUE(vesk.get("sdkModules")->as_array().empty());

  const json::Value slider = answer_for(R"({"query":"slider"})");
  EXPECT_EQ(names(slider), (std::vector<std::string>{"Slider"}));
  EXPECT_EQ(names(slider, "sdkModules", "module"),
            (std::vector<std::string>{"@ui-sdk/react/slider"}));
  EXPECT_EQ(answer_for(R"({"query":"@ui-sdk/react"})").get("sdkModules")->as_array().size(), 68u);

  // 100 characters (accented ones count once) with surrounding spaces pass; 101 do not.
  std::string accented;
  for (int i = 0; i < 100; ++i) accented += "é";
  EXPECT_FALSE(run_bot_ui_catalog(json::parse(R"({"query":"  )" + accented + R"( "})")).is_error);
  const ToolOutcome long_one =
      run_bot_ui_catalog(json::parse(R"({"query":")" + accented + R"(a"})"));
  EXPECT_EQ(long_one.text, "A busca do catálogo aceita até 100 caracteres.");
  EXPECT_TRUE(long_one.is_error);
}

TEST(BotUiCatalog, SummariesCopyNameAndDescriptionOrNull) {
  const json::Array components =
      json::parse(R"([{"name":"A","source":"s"},{"description":"d","name":"B"}])").as_array();
  EXPECT_EQ(json::to_string(json::Value(ui_component_summary(components, true))),
            R"([{"name":"A","description":null},{"name":"B","description":"d"}])");
  EXPECT_EQ(json::to_string(json::Value(ui_component_summary(components, false))),
            R"([{"name":"A","source":"s"},{"description":"d","name":"B"}])");
}

}  // namespace
}  // namespace vesk::desktop::bots
