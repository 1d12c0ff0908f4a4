// The `bots_triggers` request as the command reads it, from text and from the call's parsed
// arguments: the tag, each variant's fields and what is refused.
#include "desktop/bots/connections/trigger_request.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using namespace trigger_request;

const std::string kConfig =
    R"({"name":"n","sourceId":"c1","events":[],"ignoreDrafts":false,"instructions":"i"})";

TriggerConfig config() {
  return read_trigger_config(kConfig);
}

TEST(TriggerRequestForm, ReadsEachVariant) {
  struct Case {
    std::string text;
    TriggerRequest expected;
  };
  const Case cases[] = {
      {R"({"action":"list"})", List{}},
      {R"({"action":"list","x":1,"id":"y"})", List{}},
      {R"({"config":)" + kConfig + R"(,"action":"save"})", Save{std::nullopt, config()}},
      {R"({"action":"save","id":null,"config":)" + kConfig + "}", Save{std::nullopt, config()}},
      {R"({"action":"save","id":"r1","config":)" + kConfig + R"(,"extra":[1]})",
       Save{"r1", config()}},
      {R"({"action":"enable","id":"r1","enabled":true,"other":null})", Enable{"r1", true}},
      {R"({"id":"r1","action":"remove"})", Remove{"r1"}},
      {R"(["enable","r1",false])", Enable{"r1", false}},
      {R"(["save",null,)" + kConfig + "]", Save{std::nullopt, config()}},
      {R"(["remove","r1"])", Remove{"r1"}},
      {R"(["list"])", List{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json::from_str<TriggerRequest>(c.text), c.expected);
    EXPECT_EQ(json::from_value<TriggerRequest>(json::parse(c.text)), c.expected);
  }
}

TEST(TriggerRequestForm, RefusesWithTheReadersMessage) {
  struct Case {
    std::string text;
    std::string failure;
  };
  const Case cases[] = {
      {R"({"id":"r1"})", "missing field `action`"},
      {R"({"action":"pause","id":"r1"})",
       "unknown variant `pause`, expected one of `list`, `save`, `enable`, `remove`"},
      {R"({"action":"Save","config":{}})", "unknown variant `Save`"},
      {R"({"action":1})", "invalid type: integer `1`"},
      {R"({"action":"enable","id":"r1"})", "missing field `enabled`"},
      {R"({"action":"enable","id":"r1","enabled":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"action":"remove"})", "missing field `id`"},
      {R"({"action":"remove","id":7})", "invalid type: integer `7`, expected a string"},
      {R"({"action":"save","id":"r1"})", "missing field `config`"},
      {R"({"action":"save","config":{"name":"n","sourceId":"c1","events":[],)"
       R"("ignoreDrafts":false,"instructions":"i","enabled":true}})",
       "unknown field `enabled`"},
      {R"("list")",
       "invalid type: string \"list\", expected internally tagged enum TriggerRequest"},
      {R"(["save",null])",
       "invalid length 1, expected struct variant TriggerRequest::Save with 2 elements"},
      {R"(["enable","r1"])",
       "invalid length 1, expected struct variant TriggerRequest::Enable with 2 elements"},
      {R"(["remove"])",
       "invalid length 0, expected struct variant TriggerRequest::Remove with 1 element"},
      {R"(["remove","r1","r2"])", "invalid length 2"},
      {R"([])", "missing field `action`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (int form = 0; form < 2; ++form) {
      std::string failure = "read";
      try {
        if (form == 0)
          json::from_str<TriggerRequest>(c.text);
        else
          json::from_value<TriggerRequest>(json::parse(c.text));
      } catch (const json::Error& error) {
        failure = error.what();
      }
      EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << failure;
    }
  }
  // Only the text can show a key given twice.
  try {
    json::from_str<TriggerRequest>(R"({"action":"remove","id":"a","id":"b"})");
    ADD_FAILURE() << "read";
  } catch (const json::Error& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("duplicate field `id`")) << error.what();
  }
  try {
    json::from_str<TriggerRequest>(R"({"action":"list","action":"list"})");
    ADD_FAILURE() << "read";
  } catch (const json::Error& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("duplicate field `action`")) << error.what();
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
