#include "core/agents/hook_signal.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace vesk::core::agents {
namespace {

struct SignalCase {
  HarnessId harness;
  std::string_view payload;
  std::optional<HookSignal> signal;
};

constexpr auto C = HarnessId::Claude;
constexpr auto X = HarnessId::Codex;
constexpr auto O = HarnessId::Opencode;
constexpr auto M = HarnessId::Omp;

TEST(HookSignal, EachToolsEvents) {
  const SignalCase cases[] = {
      {C, R"({"hook_event_name":"SessionStart","source":"startup"})", HookSignal::Started},
      {C, R"({"hook_event_name":"SessionStart","source":"resume"})", HookSignal::Started},
      {C, R"({"hook_event_name":"SessionStart","source":"compact"})", std::nullopt},
      {C, R"({"hook_event_name":"SessionStart"})", std::nullopt},
      {C, R"({"hook_event_name":"PreToolUse","tool_name":"AskUserQuestion"})",
       HookSignal::NeedsYou},
      {C, R"({"hook_event_name":"PreToolUse","tool_name":"Bash"})", HookSignal::Working},
      {C, R"({"hook_event_name":"PreToolUse"})", HookSignal::Working},
      {C, R"({"hook_event_name":"PostToolUseFailure"})", HookSignal::Working},
      {C, R"({"hook_event_name":"PermissionRequest"})", HookSignal::NeedsYou},
      {C, R"({"hook_event_name":"StopFailure"})", HookSignal::Done},
      {C, R"({"hook_event_name":"SessionEnd"})", HookSignal::Ended},
      {C, R"({"hook_event_name":"Notification"})", std::nullopt},
      {C, R"({"hook_event_name":7})", std::nullopt},
      {X, R"({"hook_event_name":"SessionStart"})", HookSignal::Started},
      {X, R"({"hook_event_name":"Interrupt"})", HookSignal::Done},
      {X, R"({"hook_event_name":"stop"})", std::nullopt},
      {O, R"({"type":"session.status","properties":{"status":{"type":"busy"}}})",
       HookSignal::Working},
      {O, R"({"type":"session.status","properties":{"status":"idle"}})", HookSignal::Done},
      {O, R"({"type":"session.status","properties":{"status":{"type":"waiting"}}})", std::nullopt},
      {O, R"({"type":"session.status"})", std::nullopt},
      {O, R"({"type":"vesk.session.status","properties":{"state":"ready"}})", HookSignal::Started},
      {O, R"({"type":"vesk.session.status","properties":{"state":"unknown"}})",
       HookSignal::Unknown},
      {O, R"({"type":"vesk.session.status","properties":{"state":"Ready"}})", std::nullopt},
      {O, R"({"type":"session.idle"})", HookSignal::Done},
      {O, R"({"type":"session.deleted"})", HookSignal::Ended},
      {O, R"({"type":"permission.replied"})", HookSignal::Working},
      {M, R"({"hook_event_name":"tool_approval_requested"})", HookSignal::NeedsYou},
      {M, R"({"hook_event_name":"agent_settled"})", HookSignal::Done},
      {M, R"({"hook_event_name":"tool_execution_end"})", std::nullopt},
      {M, R"({"hook_event_name":"session_shutdown"})", HookSignal::Ended},
      {C, R"(["SessionEnd"])", std::nullopt},
      {C, R"("Stop")", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_hook_event(c.harness, json::parse(c.payload)), c.signal) << c.payload;
  }
}

TEST(HookSignal, SessionIds) {
  const std::string uuid = "0b7c3f52-3c6e-4d8a-9a51-1f5e7d2c9b10";
  const std::string longest(128, 'a');
  const std::pair<HarnessId, std::string> cases[] = {
      {C, R"({"session_id":")" + uuid + R"("})"},
      {X, R"({"session_id":")" + longest + R"("})"},
      {O, R"({"type":"vesk.session.status","properties":{"sessionID":"ses_1"}})"},
      {O, R"({"type":"session.idle","properties":{"info":{"id":"ses_2"}}})"},
  };
  const std::optional<std::string> expected[] = {uuid, longest, "ses_1", "ses_2"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(parse_hook_session_id(cases[i].first, json::parse(cases[i].second)), expected[i])
        << cases[i].second;
  }

  const std::pair<HarnessId, std::string> refused[] = {
      {C, R"({"session_id":""})"},
      {C, R"({"session_id":")" + std::string(129, 'a') + R"("})"},
      {C, R"({"session_id":"a.b"})"},
      {C, R"({"session_id":"a b"})"},
      {C, R"({"session_id":"é"})"},
      {C, R"({"session_id":5})"},
      {O, R"({"type":"session.idle"})"},
      {O, R"({"type":"vesk.session.status","properties":{"info":{"id":"x"}}})"},
      {M, R"({"session_id":"abc"})"},
      {C, R"(["abc"])"},
  };
  for (const auto& [harness, payload] : refused) {
    EXPECT_EQ(parse_hook_session_id(harness, json::parse(payload)), std::nullopt) << payload;
  }
}

}  // namespace
}  // namespace vesk::core::agents
