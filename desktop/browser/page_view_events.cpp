#include "desktop/browser/page_view_events.hpp"

namespace vesk::desktop::browser {
namespace {

HeldKeys held_keys(const PageViewEvent& event) {
  return HeldKeys{event.shift,
                  event.control,
                  event.alt,
                  event.meta,
                  (event.buttons & 1) != 0,
                  (event.buttons & 4) != 0,
                  (event.buttons & 2) != 0};
}

std::optional<MouseButton> mouse_button(uint8_t button) {
  switch (button) {
    case 0:
      return MouseButton::Left;
    case 1:
      return MouseButton::Middle;
    case 2:
      return MouseButton::Right;
    default:
      return std::nullopt;
  }
}

// The page's key events say Alt and Control as they are after the event, so the release of Alt
// no longer has it: the key itself counts.
bool system_key_of(const PageViewEvent& event) {
  return system_key(event.key_code, event.alt || event.key_code == 18,
                    event.control || event.key_code == 17);
}

}  // namespace

std::vector<ViewInput> page_view_input(const PageViewEvent& event, PageViewInputState& state) {
  const HeldKeys held = held_keys(event);
  const uint32_t mouse = mouse_modifiers(held);
  switch (event.kind) {
    case PageViewEventKind::Focus:
      return {ViewFocus{true}};
    case PageViewEventKind::Blur:
      return {ViewFocus{false}};
    case PageViewEventKind::Move:
      state.last_x = event.x;
      state.last_y = event.y;
      return {ViewMouseMove{event.x, event.y, mouse, false}};
    case PageViewEventKind::Leave:
      return {leave_input(state.last_x, state.last_y, held)};
    case PageViewEventKind::Down: {
      const auto button = mouse_button(event.button);
      if (!button) return {};
      state.last_x = event.x;
      state.last_y = event.y;
      const uint8_t clicks = state.clicks.press(*button, event.x, event.y, event.time_ms);
      return {ViewMouseClick{event.x, event.y, *button, true, clicks, mouse}};
    }
    case PageViewEventKind::Up: {
      const auto button = mouse_button(event.button);
      if (!button) return {};
      return {ViewMouseClick{event.x, event.y, *button, false, 1, mouse}};
    }
    case PageViewEventKind::Wheel:
      return {wheel_from_scroll(event.x, event.y, event.delta_x, event.delta_y, mouse)};
    case PageViewEventKind::KeyDown: {
      if (system_key_of(event)) return {};
      std::vector<ViewInput> out;
      if (event.key_code > 0) out.push_back(key_down_input(event.key_code, event.key_code, held));
      if (auto text = key_press_text(event.key_code, held)) out.push_back(*text);
      return out;
    }
    case PageViewEventKind::KeyUp:
      if (event.key_code <= 0 || system_key_of(event)) return {};
      return {key_up_input(event.key_code, event.key_code, held)};
    case PageViewEventKind::Text:
      // Characters typed with Alt are the system's too.
      if (event.alt && !event.control) return {};
      if (auto text = typed_text(event.text)) return {*text};
      return {};
  }
  return {};
}

}  // namespace vesk::desktop::browser
