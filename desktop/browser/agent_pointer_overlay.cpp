#include "desktop/browser/agent_pointer_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesk::desktop::browser {
namespace {

using std::chrono::duration_cast;
using Seconds = std::chrono::duration<double>;

constexpr double kGlideSpeed = 2200;
constexpr Seconds kGlideMin{0.22};
constexpr Seconds kGlideMax{0.6};
constexpr double kEntryLeft = 140;
constexpr double kEntryUp = 90;
constexpr std::chrono::seconds kIdleLimit{6};
constexpr std::chrono::seconds kWorkingIdleLimit{30};
constexpr double kFadeOutSeconds = 0.6;
constexpr double kFadeInPerSecond = 4;
constexpr std::chrono::milliseconds kStopGrace{1500};
constexpr double kRippleSeconds = 0.45;

double seconds_between(PointerInstant from, PointerInstant to) {
  return Seconds(to - from).count();
}

}  // namespace

PointerClock::duration glide_duration(double distance) {
  const double seconds = distance / kGlideSpeed;
  if (!(seconds < kGlideMax.count())) return duration_cast<PointerClock::duration>(kGlideMax);
  return duration_cast<PointerClock::duration>(Seconds(std::max(seconds, kGlideMin.count())));
}

std::optional<PointerPoint> pointer_position(const PointerState& state, PointerInstant now) {
  if (!state.move) return std::nullopt;
  const PointerMove& move = *state.move;
  const double length = Seconds(move.duration).count();
  const double t =
      length > 0 ? std::clamp(seconds_between(move.start, now) / length, 0.0, 1.0) : 1.0;
  const double s = t * t * (3 - 2 * t);
  PointerPoint at{move.from.x + s * (move.to.x - move.from.x),
                  move.from.y + s * (move.to.y - move.from.y)};
  if (state.scroll_hint) {
    const ScrollHint& hint = *state.scroll_hint;
    const double span = Seconds(hint.duration).count();
    const double b = span > 0 ? seconds_between(hint.start, now) / span : 1.0;
    if (b < 1) {
      at.x += hint.x_amplitude * std::sin(2 * std::numbers::pi * hint.cycles * b);
      at.y += hint.y_amplitude * std::sin(std::numbers::pi * b);
    }
  }
  return at;
}

void PointerSlot::set_agent(const std::string& session_id, const std::string& agent,
                            const std::string& label, PointerInstant now) {
  std::lock_guard lock(mutex_);
  if (!state_) {
    state_ = PointerState{};
    state_->shown_at = now;
  }
  state_->session_id = session_id;
  state_->agent = agent;
  state_->label = label;
  state_->busy = true;
  state_->waiting = false;
  state_->last_activity = now;
}

PointerClock::duration PointerSlot::begin_move(double x, double y, PointerInstant now) {
  std::lock_guard lock(mutex_);
  if (!state_) return PointerClock::duration::zero();
  PointerPoint from{x - kEntryLeft, y - kEntryUp};
  if (state_->move) from = *pointer_position(*state_, now);
  const PointerClock::duration duration = glide_duration(std::hypot(x - from.x, y - from.y));
  state_->move = PointerMove{from, {x, y}, now, duration};
  state_->scroll_hint.reset();
  return duration;
}

void PointerSlot::end_activity(PointerInstant now) {
  std::lock_guard lock(mutex_);
  if (!state_) return;
  state_->busy = false;
  state_->waiting = false;
  state_->last_activity = now;
}

void PointerSlot::click(PointerInstant now) {
  std::lock_guard lock(mutex_);
  if (!state_) return;
  state_->clicked_at = now;
  state_->last_activity = now;
}

void PointerSlot::set_typing(bool on) {
  std::lock_guard lock(mutex_);
  if (state_) state_->typing = on;
}

void PointerSlot::scroll(double x_amplitude, double cycles, double y_amplitude,
                         PointerClock::duration duration, PointerInstant now) {
  std::lock_guard lock(mutex_);
  if (state_) state_->scroll_hint = ScrollHint{now, x_amplitude, cycles, y_amplitude, duration};
}

void PointerSlot::set_waiting(bool on) {
  std::lock_guard lock(mutex_);
  if (state_) state_->waiting = on;
}

void PointerSlot::apply_agent_status(const std::string& session_id, bool working,
                                     PointerInstant now) {
  std::lock_guard lock(mutex_);
  if (!state_ || state_->session_id != session_id) return;
  state_->working = working;
  if (working) return;
  const PointerInstant soon = now + kStopGrace;
  if (soon < state_->last_activity + kIdleLimit) {
    // An instant before the clock's start cannot be formed; now stands in for it.
    const PointerInstant shortened = soon - kIdleLimit;
    state_->last_activity = shortened < PointerInstant{} ? now : shortened;
  }
}

void PointerSlot::clear() {
  std::lock_guard lock(mutex_);
  state_.reset();
}

std::optional<PointerState> PointerSlot::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::optional<PointerSample> PointerSlot::sample(PointerInstant now) {
  std::lock_guard lock(mutex_);
  if (!state_) return std::nullopt;
  const PointerState& state = *state_;
  const std::chrono::seconds limit = state.working ? kWorkingIdleLimit : kIdleLimit;
  const PointerClock::duration idle = now - state.last_activity;
  if (!state.busy && duration_cast<std::chrono::seconds>(idle) >= limit) {
    state_.reset();
    return std::nullopt;
  }
  double fade_out = 1;
  if (!state.busy) {
    const double left = Seconds(limit - idle).count();
    if (left < kFadeOutSeconds) fade_out = left / kFadeOutSeconds;
  }
  const double fade_in = std::min(1.0, kFadeInPerSecond * seconds_between(state.shown_at, now));
  PointerSample sample;
  sample.opacity = std::min(fade_out, fade_in);
  if (state.clicked_at) {
    const double age = seconds_between(*state.clicked_at, now);
    if (age < kRippleSeconds) sample.ripple = age / kRippleSeconds;
  }
  sample.position = pointer_position(state, now);
  sample.agent = state.agent;
  sample.label = state.label;
  sample.typing = state.typing;
  sample.waiting = state.waiting;
  return sample;
}

}  // namespace vesk::desktop::browser
