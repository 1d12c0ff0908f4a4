#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json/bindings.hpp"
#include "desktop/usage/claude_probe.hpp"
#include "desktop/usage/codex_probe.hpp"
#include "desktop/usage/plan_usage.hpp"
#include "desktop/usage/rfc3339.hpp"
#include "testing/json_table.hpp"

namespace vesk::desktop::usage {
namespace {

TEST(PlanUsageRulesTest, WholePercentRoundsHalfAwayAndClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    uint32_t expected;
  };
  for (const Case& c : std::vector<Case>{{12.5, 13}, {0.4, 0}, {99.5, 100}, {250, 250}, {-3, 0},
                                         {49.5, 50}, {0.49, 0}, {100.0, 100}, {130, 130}, {-1, 0},
                                         {nan, 0}, {inf, 0}, {0, 0}, {1e12, 4294967295U}}) {
    EXPECT_EQ(whole_percent(c.x), c.expected) << c.x;
  }
}

TEST(PlanUsageRulesTest, WindowKindFollowsTheLength) {
  struct Case {
    std::optional<uint32_t> minutes;
    WindowKind kind;
  };
  for (const Case& c : std::vector<Case>{{300, WindowKind::Session},
                                         {0, WindowKind::Session},
                                         {360, WindowKind::Session},
                                         {361, WindowKind::Weekly},
                                         {10080, WindowKind::Weekly},
                                         {11520, WindowKind::Weekly},
                                         {11521, WindowKind::Monthly},
                                         {43200, WindowKind::Monthly},
                                         {64800, WindowKind::Monthly},
                                         {64801, WindowKind::Other},
                                         {std::nullopt, WindowKind::Other}}) {
    EXPECT_EQ(window_kind_for_minutes(c.minutes), c.kind) << c.minutes.value_or(0);
  }
}

TEST(PlanUsageRulesTest, FailureTextsReadAsSignInOrReason) {
  struct Case {
    std::string text;
    bool sign_in;
  };
  for (const Case& c : std::vector<Case>{{"Not logged in", true},
                                         {"Please run /login", true},
                                         {"Authentication required", true},
                                         {"401 Unauthenticated", true},
                                         {"You must SIGN IN first", true},
                                         {"Log In again", true},
                                         {"rate limit exceeded", false},
                                         {"Codex closed the connection", false}}) {
    PlanUsage usage = looks_signed_out(HarnessId::Codex, c.text, 7);
    EXPECT_EQ(usage.state, c.sign_in ? PlanUsageState::SignInNeeded : PlanUsageState::Unavailable)
        << c.text;
    EXPECT_EQ(usage.reason, c.sign_in ? std::nullopt : std::optional<std::string>(c.text));
    EXPECT_EQ(usage.observed_at.secs, 7u);
    EXPECT_FALSE(usage.plan);
    EXPECT_TRUE(usage.windows.empty());
  }
}

TEST(PlanUsageRulesTest, Rfc3339DateTimesAsUnixSeconds) {
  struct Case {
    std::string text;
    std::optional<uint32_t> seconds;
  };
  for (const Case& c : std::vector<Case>{
           {"2026-01-01T00:00:00Z", 1767225600},
           {"2026-03-14T15:00:00+02:00", 1773493200},
           {"2026-03-14T15:00:00.900Z", 1773500400},
           {"2026-03-14t13:00:00.9z", 1773493200},
           {"1970-01-01T00:00:00Z", 0},
           {"2106-02-07T06:28:15Z", 4294967295U},
           {"2106-02-07T06:28:16Z", std::nullopt},
           {"1969-12-31T23:59:59Z", std::nullopt},
           {"1970-01-01T00:30:00+01:00", std::nullopt},
           {"next Monday", std::nullopt},
           {"2026-02-30T00:00:00Z", std::nullopt},
           {"2026-03-14T15:00:00", std::nullopt},
           {"2026-03-14T15:00:00.Z", std::nullopt},
           {"2026-03-14 15:00:00Z", std::nullopt},
           {"2026-03-14T15:00:00Zjunk", std::nullopt},
       }) {
    EXPECT_EQ(rfc3339_unix_seconds(c.text), c.seconds) << c.text;
  }
}

TEST(PlanUsageRulesTest, CodexWindowFieldsMustBeWholeNumbers) {
  struct Case {
    std::string window;
    std::string expected;  // the window's JSON, or "none"
  };
  for (const Case& c : std::vector<Case>{
           {R"({"usedPercent":23,"windowDurationMins":300,"resetsAt":1767225600})",
            R"({"kind":"session","minutes":300,"usedPercent":23,"resetsAt":1767225600})"},
           {R"({"usedPercent":61.5,"windowDurationMins":10080})",
            R"({"kind":"weekly","minutes":10080,"usedPercent":62,"resetsAt":null})"},
           {R"({"usedPercent":1,"windowDurationMins":300.5,"resetsAt":-4})",
            R"({"kind":"other","minutes":null,"usedPercent":1,"resetsAt":null})"},
           {R"({"usedPercent":1,"windowDurationMins":300.0,"resetsAt":4294967296})",
            R"({"kind":"other","minutes":null,"usedPercent":1,"resetsAt":null})"},
           {R"({"usedPercent":1,"windowDurationMins":"300"})",
            R"({"kind":"other","minutes":null,"usedPercent":1,"resetsAt":null})"},
           {R"({"usedPercent":"5"})", "none"},
           {R"({"windowDurationMins":300})", "none"},
           {"null", "none"},
       }) {
    const core::json::Value value = core::json::parse(c.window);
    auto window = derive_codex_window(&value);
    EXPECT_EQ(window ? core::json::to_string(*window) : "none", c.expected) << c.window;
  }
}

TEST(PlanUsageRulesTest, ClaudeWindowHasItsFixedLength) {
  const core::json::Value value =
      core::json::parse(R"({"utilization":37.4,"resets_at":"2026-01-01T00:00:00Z"})");
  auto window = derive_claude_window(&value, 300);
  ASSERT_TRUE(window);
  EXPECT_EQ(core::json::to_string(*window),
            R"({"kind":"session","minutes":300,"usedPercent":37,"resetsAt":1767225600})");
  const core::json::Value no_number = core::json::parse(R"({"utilization":null})");
  EXPECT_FALSE(derive_claude_window(&no_number, 10080));
  EXPECT_FALSE(derive_claude_window(nullptr, 10080));
}

TEST(PlanUsageRulesTest, RecordsKeepEveryMemberInOrder) {
  PlanUsage ready{HarnessId::Claude, "max", PlanUsageState::Ready, std::nullopt,
                  {PlanWindow{WindowKind::Weekly, 10080, 12, std::nullopt}}, 5};
  testing::expect_json_rows<PlanUsage>({
      {"ready",
       R"({"harness":"claude","plan":"max","state":"ready","reason":null,"windows":[{"kind":"weekly","minutes":10080,"usedPercent":12,"resetsAt":null}],"observedAt":5})",
       ready, "observedAt"},
      {"sign in",
       R"({"harness":"codex","plan":null,"state":"signInNeeded","reason":null,"windows":[],"observedAt":0})",
       looks_signed_out(HarnessId::Codex, "not logged in", 0), "state"},
  });
  // The times travel as bare numbers but are the shared seconds type in the bindings.
  core::json::TypeCollection types;
  types.ref<PlanUsage>();
  const auto type_of = [&](std::string_view record, std::string_view field) -> std::string {
    const auto* reg = types.find("vesk_ide_lib::usage::plan_usage::" + std::string(record));
    if (reg == nullptr) return "";
    for (const auto& f : reg->fields) {
      if (f.declared == field) return types.ts(f.type);
    }
    return "";
  };
  EXPECT_EQ(type_of("PlanUsage", "observed_at"), "UnixSecs");
  EXPECT_EQ(type_of("PlanWindow", "resets_at"), "UnixSecs | null");
}

}  // namespace
}  // namespace vesk::desktop::usage
