#include "desktop/browser/agent_pointer_overlay.hpp"

#include <gtest/gtest.h>

namespace vesk::desktop::browser {
namespace {

using namespace std::chrono_literals;

const PointerInstant t0 = PointerInstant{} + 1000s;

double seconds(PointerClock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// A pointer shown at t0 for an idle agent, its tool call ended at t0.
void make_idle(PointerSlot& slot) {
  slot.set_agent("s1", "claude", "Clicking", t0);
  slot.begin_move(500, 300, t0);
  slot.end_activity(t0);
}

TEST(AgentPointer, TheFirstGlideEntersFromTheUpperLeftAndGlidesAreClamped) {
  PointerSlot slot;
  EXPECT_EQ(slot.begin_move(1, 1, t0), 0s);  // no pointer, no glide
  slot.set_agent("s1", "claude", "", t0);
  EXPECT_EQ(slot.sample(t0)->position, std::nullopt);  // nothing to place before a glide

  EXPECT_NEAR(seconds(slot.begin_move(500, 300, t0)), 0.22, 1e-9);
  EXPECT_EQ(slot.sample(t0)->position, (PointerPoint{360, 210}));
  const PointerPoint middle = *slot.sample(t0 + 110ms)->position;  // smoothstep: halfway at t=0.5
  EXPECT_NEAR(middle.x, 430, 1e-6);
  EXPECT_NEAR(middle.y, 255, 1e-6);
  EXPECT_EQ(slot.sample(t0 + 220ms)->position, (PointerPoint{500, 300}));
  EXPECT_EQ(slot.sample(t0 + 5s)->position, (PointerPoint{500, 300}));

  // Later glides start where the pointer is.
  EXPECT_NEAR(seconds(slot.begin_move(500 + 660, 300, t0 + 1s)), 0.3, 1e-9);
  EXPECT_NEAR(seconds(glide_duration(1320)), 0.6, 1e-9);
  EXPECT_NEAR(seconds(glide_duration(100000)), 0.6, 1e-9);
  EXPECT_NEAR(seconds(glide_duration(0)), 0.22, 1e-9);
}

TEST(AgentPointer, AnIdlePointerFadesOutAndExpiresButNeverDuringAToolCall) {
  PointerSlot slot;
  make_idle(slot);
  EXPECT_DOUBLE_EQ(slot.sample(t0 + 5400ms)->opacity, 1);
  EXPECT_NEAR(slot.sample(t0 + 5700ms)->opacity, 0.5, 1e-9);
  EXPECT_TRUE(slot.sample(t0 + 5999ms).has_value());
  EXPECT_FALSE(slot.sample(t0 + 6s).has_value());
  EXPECT_FALSE(slot.state().has_value());  // the sample dropped it

  PointerSlot working;
  make_idle(working);
  working.apply_agent_status("s1", true, t0);
  EXPECT_DOUBLE_EQ(working.sample(t0 + 29s)->opacity, 1);
  EXPECT_FALSE(working.sample(t0 + 30s).has_value());

  PointerSlot busy;
  busy.set_agent("s1", "claude", "", t0);
  EXPECT_DOUBLE_EQ(busy.sample(t0 + 100s)->opacity, 1);

  // Fade-in: opacity rises 4 per second from when the pointer was shown.
  PointerSlot fresh;
  fresh.set_agent("s1", "codex", "", t0);
  EXPECT_DOUBLE_EQ(fresh.sample(t0 + 125ms)->opacity, 0.5);
  fresh.set_agent("s1", "codex", "again", t0 + 1s);  // the same pointer keeps its shown_at
  EXPECT_DOUBLE_EQ(fresh.sample(t0 + 1s)->opacity, 1);
}

TEST(AgentPointer, AnAgentThatStopsWorkingLeavesAtMostTheGrace) {
  PointerSlot five_left;
  make_idle(five_left);
  five_left.apply_agent_status("s1", false, t0 + 1s);  // 5 s of the idle limit left
  EXPECT_TRUE(five_left.sample(t0 + 2499ms).has_value());
  EXPECT_FALSE(five_left.sample(t0 + 2500ms).has_value());

  PointerSlot one_left;
  make_idle(one_left);
  one_left.apply_agent_status("s1", false, t0 + 5s);  // 1 s left: unchanged
  EXPECT_TRUE(one_left.sample(t0 + 5999ms).has_value());
  EXPECT_FALSE(one_left.sample(t0 + 6s).has_value());

  PointerSlot other;
  make_idle(other);
  other.apply_agent_status("s2", true, t0);  // another session's status
  EXPECT_FALSE(other.state()->working);
  other.apply_agent_status("s2", false, t0 + 1s);
  EXPECT_TRUE(other.sample(t0 + 5s).has_value());

  // Shortening past the clock's start falls back to now.
  PointerSlot early;
  early.set_agent("s1", "claude", "", PointerInstant{} + 1s);
  early.end_activity(PointerInstant{} + 1s);
  early.apply_agent_status("s1", false, PointerInstant{} + 1s);
  EXPECT_EQ(early.state()->last_activity, PointerInstant{} + 1s);
}

TEST(AgentPointer, RipplesAndScrollHints) {
  PointerSlot slot;
  make_idle(slot);
  slot.click(t0 + 1s);
  EXPECT_DOUBLE_EQ(*slot.sample(t0 + 1s)->ripple, 0);
  EXPECT_NEAR(*slot.sample(t0 + 1225ms)->ripple, 0.5, 1e-9);
  EXPECT_FALSE(slot.sample(t0 + 1450ms)->ripple.has_value());

  slot.scroll(0, 0, 70, 700ms, t0 + 2s);
  EXPECT_NEAR(slot.sample(t0 + 2350ms)->position->y, 370, 1e-9);  // the top of the bob
  EXPECT_EQ(slot.sample(t0 + 2700ms)->position, (PointerPoint{500, 300}));
  slot.scroll(0, 0, -70, 700ms, t0 + 3s);
  slot.begin_move(500, 300, t0 + 3350ms);  // a glide drops the bob
  EXPECT_FALSE(slot.state()->scroll_hint.has_value());
  EXPECT_NEAR(slot.sample(t0 + 3350ms)->position->y, 230, 1e-9);

  slot.set_typing(true);
  slot.set_waiting(true);
  const PointerSample sample = *slot.sample(t0 + 4s);
  EXPECT_TRUE(sample.typing);
  EXPECT_TRUE(sample.waiting);
  EXPECT_EQ(sample.agent, "claude");
  EXPECT_EQ(sample.label, "Clicking");
  slot.clear();
  EXPECT_FALSE(slot.sample(t0 + 4s).has_value());
}

}  // namespace
}  // namespace vesk::desktop::browser
