// The agent's pointer over a page: the state each page keeps while an agent acts on it, the
// operations the agent's tool calls and status changes make on it, and the sample that says what
// is to be drawn at an instant. Every operation takes "now" from its caller, so the timing runs on
// whatever clock the caller reads.
//
// Timing: a glide moves at 2200 px/s, 0.22 s to 0.6 s long, the first one entering from 140 px
// left and 90 px up; a click ripples for 0.45 s; the pointer fades in over 0.25 s and, once the
// agent is idle, stays 6 s (30 s while its status is working), fading out over the last 0.6 s;
// when the agent stops working at most 1.5 s of that is left. A running tool call keeps it.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vesk::desktop::browser {

using PointerClock = std::chrono::steady_clock;
using PointerInstant = PointerClock::time_point;

struct PointerPoint {
  double x = 0, y = 0;
  bool operator==(const PointerPoint&) const = default;
};

// An oscillation added to the position: x_amplitude x sin(2 pi cycles b), y_amplitude x sin(pi b)
// for b running from 0 to 1 over the duration.
struct ScrollHint {
  PointerInstant start;
  double x_amplitude = 0, cycles = 0, y_amplitude = 0;
  PointerClock::duration duration{};
};

struct PointerMove {
  PointerPoint from, to;
  PointerInstant start;
  PointerClock::duration duration{};
};

struct PointerState {
  std::string session_id;  // the agent's terminal session; status changes match on it
  std::string agent;       // chooses the badge icon
  std::string label;       // what the agent is doing; may be empty
  PointerInstant shown_at;
  PointerInstant last_activity;
  std::optional<ScrollHint> scroll_hint;
  std::optional<PointerInstant> clicked_at;
  std::optional<PointerMove> move;
  bool busy = false;     // a tool call is running: no expiry, no fade-out
  bool waiting = false;  // waiting for a page load: a spinner instead of the label
  bool working = false;  // the agent's status is working: the longer idle limit
  bool typing = false;   // drawn as a text cursor
};

// What is drawn at one instant.
struct PointerSample {
  std::optional<PointerPoint> position;
  std::optional<double> ripple;  // progress 0 to 1
  std::string agent;
  std::string label;
  double opacity = 1;
  bool typing = false;
  bool waiting = false;
};

// A page's pointer behind its own lock, the innermost one: nothing else is taken while it is held.
class PointerSlot {
 public:
  // The agent's identity and label for a tool call; a new pointer starts busy and unseen.
  void set_agent(const std::string& session_id, const std::string& agent, const std::string& label,
                 PointerInstant now);
  // Starts a glide to (x, y) and answers how long it takes (0 without a pointer).
  PointerClock::duration begin_move(double x, double y, PointerInstant now);
  // The tool call ended: the idle limit runs from now.
  void end_activity(PointerInstant now);
  void click(PointerInstant now);
  void set_typing(bool on);
  void scroll(double x_amplitude, double cycles, double y_amplitude,
              PointerClock::duration duration, PointerInstant now);
  void set_waiting(bool on);
  // The agent of `session_id` changed its status.
  void apply_agent_status(const std::string& session_id, bool working, PointerInstant now);
  void clear();
  // What to draw at `now`, or nothing; a pointer past its idle limit is dropped here.
  std::optional<PointerSample> sample(PointerInstant now);
  // A copy of the state, for the caller that needs a field the sample does not carry.
  std::optional<PointerState> state() const;

 private:
  mutable std::mutex mutex_;
  std::optional<PointerState> state_;
};

using SharedPointerSlot = std::shared_ptr<PointerSlot>;

// Where the pointer is at `now`: none before its first glide.
std::optional<PointerPoint> pointer_position(const PointerState& state, PointerInstant now);

// The glide duration for a distance in pixels.
PointerClock::duration glide_duration(double distance);

}  // namespace vesk::desktop::browser
