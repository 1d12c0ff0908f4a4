#include <gtest/gtest.h>

#include <set>

#include "core/json/json.hpp"
#include "desktop/persistence/lookups.hpp"
#include "desktop/persistence/plan_usage_cache.hpp"
#include "desktop/persistence/worktree_watch_state.hpp"

namespace vesk::desktop::persistence {
namespace {

namespace json = core::json;
using namespace std::chrono_literals;

TEST(WorktreeWatchState, StartsWithoutAWatchAndWithCountersAtZero) {
  WorktreeWatchState state = new_worktree_watch_state();
  std::lock_guard watch(state.current_watch->mutex);
  std::lock_guard counters(state.watch_counters->mutex);
  EXPECT_EQ(state.current_watch->watch, nullptr);
  EXPECT_EQ(state.watch_counters->generation, 0u);
  EXPECT_EQ(state.watch_counters->version, 0u);
}

TEST(JsonTextMember, GivesTheTextOfAContentBlockOnly) {
  struct Case {
    const char* block;
    const char* text;  // null: none
  };
  Case cases[] = {
      {R"({"type": "text", "text": "a"})", "a"},
      {R"({"text": ""})", ""},
      {R"({"text": 5})", nullptr},
      {R"({"text": null})", nullptr},
      {R"({"text": ["a"]})", nullptr},
      {R"({"text": {"text": "a"}})", nullptr},
      {R"({"type": "text"})", nullptr},
      {R"(["text"])", nullptr},
      {R"("text")", nullptr},
      {"null", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    json::Value block = json::parse(c.block);
    const std::string* text = json_text_member(block);
    if (c.text == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(*text, c.text);
      EXPECT_EQ(text, &block.get("text")->as_string());
    }
  }
}

enum class Harness { Claude, Codex, Opencode };
struct Usage {
  int percent = 0;
  bool operator==(const Usage&) const = default;
};

TEST(PlanUsageCache, ProbesWhenForcedMissingOrSixtySecondsOld) {
  auto now = std::chrono::steady_clock::now();
  PlanUsageCache<Harness, Usage> cache = {
      {Harness::Claude, {now - 1s, Usage{40}}},
      {Harness::Codex, {now - 59s, Usage{10}}},
      {Harness::Opencode, {now - 10s, std::nullopt}},
  };
  struct Case {
    const char* what;
    bool force;
    Harness harness;
    std::chrono::steady_clock::duration later;  // how much after `now` the clock reads
    bool probe;
  };
  Case cases[] = {
      {"forced, one second old", true, Harness::Claude, 0s, true},
      {"59 seconds old", false, Harness::Codex, 0s, false},
      {"59.999 seconds old", false, Harness::Codex, 999ms, false},
      {"60 seconds old", false, Harness::Codex, 1s, true},
      {"no usage, 10 seconds old", false, Harness::Opencode, 0s, false},
      {"no usage, 60 seconds old", false, Harness::Opencode, 50s, true},
      {"clock before the probe", false, Harness::Claude, -10s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int clock_reads = 0;
    auto clock = [&] {
      ++clock_reads;
      return now + c.later;
    };
    EXPECT_EQ(usage_needs_probe(c.force, cache, c.harness, clock), c.probe);
    EXPECT_EQ(clock_reads, c.force ? 0 : 1);
  }
  cache.erase(Harness::Codex);
  EXPECT_TRUE(usage_needs_probe(false, cache, Harness::Codex, [] {
    ADD_FAILURE() << "the clock was read for a harness without an entry";
    return std::chrono::steady_clock::now();
  }));
  EXPECT_FALSE(usage_needs_probe(false, cache, Harness::Claude));
}

TEST(PlanUsageCache, CachedUsageIsAnIndependentCopy) {
  PlanUsageCache<Harness, Usage> cache = {
      {Harness::Claude, {std::chrono::steady_clock::now(), Usage{40}}},
      {Harness::Opencode, {std::chrono::steady_clock::now(), std::nullopt}},
  };
  EXPECT_EQ(cached_plan_usage(cache, Harness::Codex), std::nullopt);
  EXPECT_EQ(cached_plan_usage(cache, Harness::Opencode), std::nullopt);
  std::optional<Usage> copy = cached_plan_usage(cache, Harness::Claude);
  ASSERT_EQ(copy, Usage{40});
  copy->percent = 99;
  EXPECT_EQ(cache.at(Harness::Claude).usage, Usage{40});
}

TEST(NotConfidential, LeavesOutExactlyTheMarkedIds) {
  struct Message {
    std::string id;
  };
  std::set<std::string> none;
  std::set<std::string> marked = {"abc"};
  EXPECT_TRUE(not_confidential(none, Message{"abc"}));
  EXPECT_FALSE(not_confidential(marked, Message{"abc"}));
  for (const char* id : {"ab", "abcd", "ABC", ""}) {
    EXPECT_TRUE(not_confidential(marked, Message{id})) << id;
  }
}

TEST(DirectWebhookAddress, JoinsPortAndNameUnchanged) {
  EXPECT_EQ(direct_webhook_address(47180, "abc"), "http://127.0.0.1:47180/hooks/abc");
  EXPECT_EQ(direct_webhook_address(0, "x"), "http://127.0.0.1:0/hooks/x");
  EXPECT_EQ(direct_webhook_address(65535, "a b/?"), "http://127.0.0.1:65535/hooks/a b/?");
}

}  // namespace
}  // namespace vesk::desktop::persistence
