#include "desktop/ipc/events.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vesk::desktop::ipc {
namespace {

struct ConfigChanged {
  std::string snapshot;
};
VESK_JSON_RECORD(ConfigChanged, .module("test").fields(VESK_FIELD(snapshot)))

struct ChatGptAuthChanged {
  bool signed_in = false;
};
VESK_JSON_RECORD(ChatGptAuthChanged, .module("test").fields(VESK_FIELD(signed_in)))

struct NotAnEvent {
  int x = 0;
};
VESK_JSON_RECORD(NotAnEvent, .module("test").fields(VESK_FIELD(x)))

TEST(Events, EveryNameIsItsPayloadTypeInKebabCase) {
  std::set<std::string_view> names;
  for (const auto& event : declared_events()) {
    EXPECT_EQ(kebab_case(event.payload_type), event.name);
    names.insert(event.name);
  }
  EXPECT_EQ(declared_events().size(), 28u);
  EXPECT_EQ(names.size(), 28u);
  EXPECT_EQ(kebab_case("ChatGptAuthChanged"), "chat-gpt-auth-changed");
}

TEST(Events, RecordsDeclaredPayloadTypesOnce) {
  EventRegistry registry;
  registry.record<ChatGptAuthChanged>();
  registry.record<ConfigChanged>();
  EXPECT_EQ(registry.name_of<ChatGptAuthChanged>(), "chat-gpt-auth-changed");
  EXPECT_THROW(registry.record<ConfigChanged>(), std::logic_error);
  EXPECT_THROW(registry.record<NotAnEvent>(), std::logic_error);
  EXPECT_THROW(registry.name_of<NotAnEvent>(), std::logic_error);
  std::vector<std::string> order;
  for (const auto& entry : registry.entries()) order.push_back(entry.name);
  EXPECT_EQ(order, (std::vector<std::string>{"config-changed", "chat-gpt-auth-changed"}));
}

TEST(Events, SendingGoesThroughTheMountedRegistry) {
  core::tasks::BlockingPool pool;
  AppHandle app(pool);
  EXPECT_THROW(emit(app, ConfigChanged{"x"}), std::logic_error);  // before set-up mounted it

  auto registry = std::make_shared<EventRegistry>();
  registry->record<ConfigChanged>();
  app.states().manage(registry);
  EXPECT_EQ(emit(app, ConfigChanged{"x"}), std::nullopt);  // no window: nothing is delivered
  EXPECT_THROW(emit(app, ChatGptAuthChanged{}), std::logic_error);

  std::vector<std::pair<std::string, json::Value>> sent;
  app.set_broadcast([&](std::string_view name, const json::Value& payload,
                        const std::optional<std::string>&) -> std::optional<std::string> {
    sent.emplace_back(std::string(name), payload);
    if (payload.get("snapshot")->as_string() == "refused") return "the window is gone";
    return std::nullopt;
  });
  EXPECT_EQ(emit(app, ConfigChanged{"y"}), std::nullopt);
  EXPECT_EQ(emit(app, ConfigChanged{"refused"}), "the window is gone");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, "config-changed");
  EXPECT_EQ(sent[0].second, json::parse(R"({"snapshot":"y"})"));
}

}  // namespace
}  // namespace vesk::desktop::ipc
