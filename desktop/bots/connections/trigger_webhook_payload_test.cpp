// Webhook payload filters: their JSON forms, the field path rules, the limits a saved
// configuration must keep, and what a payload passes and gives as context.
#include "desktop/bots/connections/trigger_webhook_payload.hpp"

#include <gtest/gtest.h>

#include <string>

#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

WebhookScalar text(std::string s) {
  return WebhookScalar(std::move(s));
}
WebhookScalar number(double v) {
  return WebhookScalar(v);
}
WebhookScalar flag(bool b) {
  return WebhookScalar(b);
}
WebhookScalar null_value() {
  return WebhookScalar(webhook_scalar::Null{});
}

template <class T>
std::string failure_of(const std::string& source) {
  try {
    json::from_str<T>(source);
  } catch (const json::Error& error) {
    return error.what();
  }
  return "read";
}

template <class T>
void expect_reads(const std::string& source, const T& expected, const std::string& written) {
  SCOPED_TRACE(source);
  EXPECT_EQ(json::from_str<T>(source), expected);
  EXPECT_EQ(json::from_value<T>(json::parse(source)), expected);
  EXPECT_EQ(json::to_string(expected), written);
}

TEST(WebhookPayloadForm, ReadsAndWritesScalarsFiltersAndConfigs) {
  expect_reads<WebhookScalar>(R"({"kind":"null"})", null_value(), R"({"kind":"null"})");
  expect_reads<WebhookScalar>(R"({"kind":"null","value":null})", null_value(),
                              R"({"kind":"null"})");
  expect_reads<WebhookScalar>(R"({"value":"main","kind":"string"})", text("main"),
                              R"({"kind":"string","value":"main"})");
  expect_reads<WebhookScalar>(R"({"kind":"number","value":3})", number(3),
                              R"({"kind":"number","value":3.0})");
  expect_reads<WebhookScalar>(R"({"kind":"number","value":-0.25})", number(-0.25),
                              R"({"kind":"number","value":-0.25})");
  expect_reads<WebhookScalar>(R"({"value":true,"kind":"boolean"})", flag(true),
                              R"({"kind":"boolean","value":true})");
  expect_reads<WebhookScalar>(R"(["string","x"])", text("x"), R"({"kind":"string","value":"x"})");
  expect_reads<WebhookFilter>(R"({"path":"/action","op":"exists"})",
                              WebhookFilter{"/action", WebhookFilterOp::Exists, std::nullopt},
                              R"({"path":"/action","op":"exists","value":null})");
  expect_reads<WebhookFilter>(
      R"(["/a","notEquals",{"kind":"boolean","value":false}])",
      WebhookFilter{"/a", WebhookFilterOp::NotEquals, flag(false)},
      R"({"path":"/a","op":"notEquals","value":{"kind":"boolean","value":false}})");
  expect_reads<WebhookFilter>(R"(["/a","equals"])",
                              WebhookFilter{"/a", WebhookFilterOp::Equals, std::nullopt},
                              R"({"path":"/a","op":"equals","value":null})");
  expect_reads<WebhookPayloadConfig>(R"({"contextPaths":[],"filters":[]})", WebhookPayloadConfig{},
                                     R"({"filters":[],"contextPaths":[]})");
  expect_reads<WebhookPayloadConfig>(R"([[],["/x"]])", WebhookPayloadConfig{{}, {"/x"}},
                                     R"({"filters":[],"contextPaths":["/x"]})");
  EXPECT_EQ(json::to_string(number(std::numeric_limits<double>::infinity())),
            R"({"kind":"number","value":null})");
}

TEST(WebhookPayloadForm, RefusesWithTheReadersMessage) {
  struct Case {
    std::string source;
    std::string failure;
  };
  const Case scalars[] = {
      {R"({"kind":"null","value":0})", "invalid type: integer `0`, expected unit variant"},
      {R"({"kind":"string"})", "missing field `value`"},
      {R"({"value":"x"})", "missing field `kind`"},
      {R"({"kind":"number","value":"3"})", "invalid type: string \"3\", expected f64"},
      {R"({"kind":"boolean","value":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"kind":"date","value":"x"})",
       "unknown variant `date`, expected one of `string`, `number`, `boolean`, `null`"},
      {R"({"kind":"string","value":"x","extra":1})",
       "invalid value: string \"extra\", expected \"kind\" or \"value\""},
      {R"({"extra":1,"kind":"null"})",
       "invalid value: string \"extra\", expected \"kind\" or \"value\""},
      {R"("x")", "invalid type: string \"x\", expected adjacently tagged enum WebhookScalar"},
  };
  const Case filters[] = {
      {R"({"path":"/a","op":"exists","note":"x"})",
       "unknown field `note`, expected one of `path`, `op`, `value`"},
      {R"({"path":"/a","op":"not_equals"})",
       "unknown variant `not_equals`, expected one of `equals`, `notEquals`, `exists`"},
      {R"({"path":"/a","op":"NotEquals"})", "unknown variant `NotEquals`"},
      // The operator is its name, or an object whose only key is its name, with null.
      {R"({"path":"/a","op":{"notEquals":null}})", "read"},
      {R"({"path":"/a","op":{"notEquals":1}})", "invalid type"},
      {R"({"op":"exists"})", "missing field `path`"},
      {R"({"path":"/a"})", "missing field `op`"},
      {R"(["/a"])", "invalid length 1, expected struct WebhookFilter with 3 elements"},
      {R"(["/a","exists",null,1])", "trailing characters"},
      {R"(7)", "invalid type: integer `7`, expected struct WebhookFilter"},
  };
  const Case configs[] = {
      {R"({"filters":[],"paths":[]})",
       "unknown field `paths`, expected `filters` or `contextPaths`"},
      {R"({"filters":[]})", "missing field `contextPaths`"},
      {R"({})", "missing field `filters`"},
      {R"({"filters":[],"contextPaths":[1]})", "invalid type: integer `1`, expected a string"},
      {R"([[]])", "invalid length 1, expected struct WebhookPayloadConfig with 2 elements"},
      {R"({"filters":[],"filters":[],"contextPaths":[]})", "duplicate field `filters`"},
  };
  const auto run = [](const auto& cases, auto read) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.source);
      const std::string failure = read(c.source);
      EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << failure;
    }
  };
  run(scalars, failure_of<WebhookScalar>);
  run(filters, failure_of<WebhookFilter>);
  run(configs, failure_of<WebhookPayloadConfig>);
  // The same refusals from a parsed value, where a key cannot come twice.
  for (const Case& c : scalars) {
    SCOPED_TRACE(c.source);
    EXPECT_THROW(json::from_value<WebhookScalar>(json::parse(c.source)), json::Error);
  }
  EXPECT_EQ(json::from_value<WebhookFilterOp>(json::parse(R"({"notEquals":null})")),
            WebhookFilterOp::NotEquals);
  EXPECT_EQ(json::from_str<WebhookFilterOp>(R"({"exists":null})"), WebhookFilterOp::Exists);
}

TEST(WebhookFieldPath, ValidPathsAndWhatTheyName) {
  const std::pair<std::string, bool> paths[] = {
      {"/", true},
      {"/a~1b", true},
      {"/a~0", true},
      {"/items/0", true},
      {"/" + std::string(159, 'x'), true},
      {"/" + std::string(160, 'x'), false},
      {"/a/b/c/d/e/f/g/h/i/j", true},
      {"/a/b/c/d/e/f/g/h/i/j/k", false},
      {"", false},
      {"a", false},
      {"/a~2", false},
      {"/a~", false},
      {"/a\tb", false},
      {"/a\x7f", false},
      {"/a\xc2\x85", false},
      {"/caf\xc3\xa9", true},
      {"/\xc2\xa0", true},
  };
  for (const auto& [path, valid] : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(is_valid_field_path(path), valid);
  }

  const json::Value doc =
      json::parse(R"({"":1,"a/b":2,"m~n":3,"items":["first","second"],"deep":{"x":[{"y":null}]}})");
  const std::pair<std::string, std::optional<std::string>> found[] = {
      {"/", "1"},
      {"/a~1b", "2"},
      {"/m~0n", "3"},
      {"/items/0", "\"first\""},
      {"/items/1", "\"second\""},
      {"/items/01", std::nullopt},
      {"/items/2", std::nullopt},
      {"/items/-1", std::nullopt},
      {"/items/+1", std::nullopt},
      {"/items/99999999999999999999999", std::nullopt},
      {"/deep/x/0/y", "null"},
      {"/deep/x/0/y/z", std::nullopt},
      {"/a", std::nullopt},
      {"/items/0/0", std::nullopt},
  };
  for (const auto& [path, expected] : found) {
    SCOPED_TRACE(path);
    const json::Value* value = resolve_field_path(doc, path);
    EXPECT_EQ(value ? std::optional(json::to_string(*value)) : std::nullopt, expected);
  }
}

TEST(WebhookFieldPath, APayloadsPathsAreTheNamesEachResolvable) {
  const std::string long_key(160, 'k');
  const json::Value doc = json::parse(
      R"({"":1,"a/b":{"m~n":"v"},"items":[{"id":2},3],")" + long_key +
      R"(":{"under":4},"bad\u0001":{"x":5},"d":{"e":{"f":{"g":{"h":{"i":{"j":{"k":{"l":{"m":{"n":6}}}}}}}}}}})");
  const std::vector<std::string> paths = payload_field_paths(doc);
  EXPECT_EQ(paths,
            (std::vector<std::string>{
                "/", "/a~1b", "/a~1b/m~0n", "/items", "/items/0", "/items/0/id", "/items/1", "/d",
                "/d/e", "/d/e/f", "/d/e/f/g", "/d/e/f/g/h", "/d/e/f/g/h/i", "/d/e/f/g/h/i/j",
                "/d/e/f/g/h/i/j/k", "/d/e/f/g/h/i/j/k/l", "/d/e/f/g/h/i/j/k/l/m"}))
      << "too long, a control character and below ten levels are left out";
  for (const std::string& path : paths) {
    EXPECT_NE(resolve_field_path(doc, path), nullptr) << path;
  }
  EXPECT_TRUE(payload_field_paths(json::parse("[]")).empty());

  json::Object wide;
  for (int i = 0; i < 300; ++i) wide.append_new("k" + std::to_string(i), json::Value(i));
  const std::vector<std::string> bounded = payload_field_paths(json::Value(std::move(wide)));
  ASSERT_EQ(bounded.size(), kMaxDeliveryFieldPaths);
  EXPECT_EQ(bounded.back(), "/k199");
}

TEST(WebhookPayloadLimits, RefusesAConfigurationThatBreaksARule) {
  const WebhookFilter exists{"/a", WebhookFilterOp::Exists, std::nullopt};
  const auto equals = [](WebhookScalar v) {
    return WebhookFilter{"/a", WebhookFilterOp::Equals, std::move(v)};
  };
  std::vector<std::string> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back("/p" + std::to_string(i));
  std::vector<std::string> thirteen = twelve;
  thirteen.push_back("/p12");
  struct Case {
    const char* what;
    WebhookPayloadConfig config;
    bool accepted;
  };
  const Case cases[] = {
      {"one filter", {{exists}, {}}, true},
      {"one context path", {{}, {"/a"}}, true},
      {"8 filters, 12 paths", {std::vector<WebhookFilter>(8, exists), twelve}, true},
      {"9 filters", {std::vector<WebhookFilter>(9, exists), {}}, false},
      {"13 paths", {{}, thirteen}, false},
      {"both empty", {{}, {}}, false},
      {"a path twice", {{}, {"/a", "/b", "/a"}}, false},
      {"an invalid context path", {{}, {"a"}}, false},
      {"an invalid filter path", {{WebhookFilter{"/a~", WebhookFilterOp::Exists, {}}}, {}}, false},
      {"exists with a value",
       {{WebhookFilter{"/a", WebhookFilterOp::Exists, flag(true)}}, {}},
       false},
      {"equals without one", {{WebhookFilter{"/a", WebhookFilterOp::Equals, {}}}, {}}, false},
      {"notEquals without one", {{WebhookFilter{"/a", WebhookFilterOp::NotEquals, {}}}, {}}, false},
      {"2^53 - 1", {{equals(number(9007199254740991.0))}, {}}, true},
      {"-(2^53 - 1)", {{equals(number(-9007199254740991.0))}, {}}, true},
      {"2^53", {{equals(number(9007199254740992.0))}, {}}, false},
      {"not finite", {{equals(number(std::numeric_limits<double>::quiet_NaN()))}, {}}, false},
      {"512 bytes", {{equals(text(std::string(512, 'x')))}, {}}, true},
      {"513 bytes", {{equals(text(std::string(513, 'x')))}, {}}, false},
      {"null and booleans", {{equals(null_value()), equals(flag(false))}, {}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      check_payload_config(c.config);
      EXPECT_TRUE(c.accepted);
    } catch (const ipc::AppError& error) {
      EXPECT_FALSE(c.accepted);
      EXPECT_EQ(error.kind(), ipc::IpcErrorKind::ChangeRefused);
      EXPECT_STREQ(error.what(), "Check the webhook field paths, filter values and field limits.");
    }
  }
}

TEST(WebhookPayloadEvaluation, EachOperatorOnEachKind) {
  const json::Value payload = json::parse(
      R"({"s":"1","n":1,"f":1.0,"big":9007199254740992,"t":true,"z":null,"o":{},"a":[1],)"
      R"("long":")" +
      std::string(513, 'x') + R"(","max":")" + std::string(512, 'x') + R"("})");
  using Op = WebhookFilterOp;
  struct Case {
    std::string path;
    Op op;
    std::optional<WebhookScalar> value;
    bool passes;
  };
  const Case cases[] = {
      {"/n", Op::Equals, number(1), true},
      {"/f", Op::Equals, number(1), true},
      {"/n", Op::Equals, number(1.5), false},
      {"/n", Op::NotEquals, number(2), true},
      {"/n", Op::NotEquals, text("1"), true},
      {"/s", Op::Equals, text("1"), true},
      {"/s", Op::Equals, number(1), false},
      {"/s", Op::NotEquals, text("1"), false},
      {"/t", Op::Equals, flag(true), true},
      {"/t", Op::Equals, flag(false), false},
      {"/t", Op::NotEquals, flag(false), true},
      {"/t", Op::Equals, text("true"), false},
      {"/z", Op::Equals, null_value(), true},
      {"/z", Op::NotEquals, null_value(), false},
      {"/z", Op::NotEquals, flag(false), true},
      {"/s", Op::Equals, null_value(), false},
      {"/max", Op::Equals, text(std::string(512, 'x')), true},
      {"/missing", Op::Equals, null_value(), false},
      {"/missing", Op::NotEquals, text("x"), false},
      {"/o", Op::NotEquals, text("x"), false},
      {"/a", Op::NotEquals, text("x"), false},
      {"/long", Op::NotEquals, text("x"), false},
      {"/big", Op::NotEquals, number(0), false},
      {"/n", Op::Equals, std::nullopt, false},
      {"/z", Op::Exists, std::nullopt, true},
      {"/o", Op::Exists, std::nullopt, true},
      {"/long", Op::Exists, std::nullopt, true},
      {"/missing", Op::Exists, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + json::to_string(c.op) + " " +
                 (c.value ? json::to_string(*c.value) : "none"));
    const WebhookPayloadConfig config{{WebhookFilter{c.path, c.op, c.value}}, {}};
    EXPECT_EQ(evaluate_payload_config(config, payload).has_value(), c.passes);
  }
}

TEST(WebhookPayloadEvaluation, TheFirstFailingFilterEndsItAndTheContextKeepsOnlyScalars) {
  const json::Value payload =
      json::parse(R"({"action":"opened","n":2,"o":{"k":1},"a":[],"z":null,"long":")" +
                  std::string(513, 'x') + R"(","ok":")" + std::string(512, 'y') + R"("})");
  const WebhookFilter opened{"/action", WebhookFilterOp::Equals, text("opened")};
  const WebhookFilter closed{"/action", WebhookFilterOp::Equals, text("closed")};
  EXPECT_FALSE(evaluate_payload_config({{opened, closed}, {"/n"}}, payload));

  const auto context = evaluate_payload_config(
      {{opened}, {"/o", "/n", "/a", "/z", "/long", "/ok", "/missing", "/action", "/o/k"}}, payload);
  ASSERT_TRUE(context);
  EXPECT_EQ(*context, (WebhookContext{{"/action", json::Value("opened")},
                                      {"/n", json::Value(2)},
                                      {"/o/k", json::Value(1)},
                                      {"/ok", json::Value(std::string(512, 'y'))},
                                      {"/z", json::Value()}}));
  // Nothing selected: the payload passes with an empty context.
  EXPECT_EQ(evaluate_payload_config({{opened}, {"/missing"}}, payload), WebhookContext{});
}

TEST(WebhookPayloadEvaluation, ChecksAnEventsContextAgainstTheRule) {
  std::vector<std::string> paths;
  WebhookContext thirteen;
  for (int i = 0; i < 13; ++i) {
    paths.push_back("/p" + std::to_string(i));
    thirteen["/p" + std::to_string(i)] = json::Value(i);
  }
  const WebhookPayloadConfig config{{}, paths};
  WebhookContext twelve = thirteen;
  twelve.erase("/p12");
  struct Case {
    const char* what;
    WebhookContext context;
    bool holds;
  };
  const Case cases[] = {
      {"empty", {}, true},
      {"twelve scalars", twelve, true},
      {"thirteen entries", thirteen, false},
      {"a key the rule does not name", {{"/other", json::Value(1)}}, false},
      {"null, boolean and text",
       {{"/p0", json::Value()}, {"/p1", json::Value(true)}, {"/p2", json::Value("x")}},
       true},
      {"an object", {{"/p0", json::Value(json::Object{})}}, false},
      {"an array", {{"/p0", json::Value(json::Array{})}}, false},
      {"a text over 512 bytes", {{"/p0", json::Value(std::string(513, 'x'))}}, false},
      {"a number over 2^53 - 1", {{"/p0", json::Value(9007199254740992ull)}}, false},
      {"a negative number within", {{"/p0", json::Value(-9007199254740991ll)}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check_webhook_context(config, c.context), c.holds);
  }
  // A key that is among the rule's paths but no valid field path does not hold either.
  EXPECT_FALSE(check_webhook_context({{}, {"bad"}}, {{"bad", json::Value(1)}}));
}

}  // namespace
}  // namespace vesk::desktop::bots
