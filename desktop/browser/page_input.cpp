#include "desktop/browser/page_input.hpp"

#include <cmath>
#include <iterator>
#include <limits>

#include "browser_protocol/messages.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::browser {
namespace {

namespace protocol = browser_protocol;

constexpr uint32_t kClickWindowMs = 400;
constexpr int32_t kClickSlop = 4;

int32_t saturate(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(value);
}

// Key values with a code of their own, beside the ranges handled in windows_key_code.
struct KeyCode {
  uint32_t keyval;
  int32_t code;
};
constexpr KeyCode kKeyCodes[] = {
    {0xff08, 8},    // BackSpace
    {0xff09, 9},    // Tab
    {0xfe20, 9},    // ISO_Left_Tab (Shift+Tab)
    {0xff0b, 12},   // Clear
    {0xff0d, 13},   // Return
    {0xff8d, 13},   // KP_Enter
    {0xffe1, 16},   // Shift_L
    {0xffe2, 16},   // Shift_R
    {0xffe3, 17},   // Control_L
    {0xffe4, 17},   // Control_R
    {0xffe9, 18},   // Alt_L
    {0xffea, 18},   // Alt_R
    {0xfe03, 18},   // ISO_Level3_Shift (AltGr)
    {0xff13, 19},   // Pause
    {0xffe5, 20},   // Caps_Lock
    {0xff1b, 27},   // Escape
    {0x0020, 32},   // space
    {0xff80, 32},   // KP_Space
    {0xff55, 33},   // Page_Up
    {0xff9a, 33},   // KP_Page_Up
    {0xff56, 34},   // Page_Down
    {0xff9b, 34},   // KP_Page_Down
    {0xff57, 35},   // End
    {0xff9c, 35},   // KP_End
    {0xff50, 36},   // Home
    {0xff95, 36},   // KP_Home
    {0xff51, 37},   // Left
    {0xff96, 37},   // KP_Left
    {0xff52, 38},   // Up
    {0xff97, 38},   // KP_Up
    {0xff53, 39},   // Right
    {0xff98, 39},   // KP_Right
    {0xff54, 40},   // Down
    {0xff99, 40},   // KP_Down
    {0xff61, 44},   // Print
    {0xff63, 45},   // Insert
    {0xff9e, 45},   // KP_Insert
    {0xffff, 46},   // Delete
    {0xff9f, 46},   // KP_Delete
    {0xff9d, 12},   // KP_Begin
    {0xffeb, 91},   // Super_L
    {0xffec, 92},   // Super_R
    {0xff67, 93},   // Menu
    {0xffaa, 106},  // KP_Multiply
    {0xffab, 107},  // KP_Add
    {0xffac, 108},  // KP_Separator
    {0xffad, 109},  // KP_Subtract
    {0xffae, 110},  // KP_Decimal
    {0xffaf, 111},  // KP_Divide
    {0xff7f, 144},  // Num_Lock
    {0xff14, 145},  // Scroll_Lock
    // Punctuation by the key it sits on in the US layout, unshifted and shifted.
    {0x003b, 186},
    {0x003a, 186},  // ; :
    {0x003d, 187},
    {0x002b, 187},  // = +
    {0x002c, 188},
    {0x003c, 188},  // , <
    {0x002d, 189},
    {0x005f, 189},  // - _
    {0x002e, 190},
    {0x003e, 190},  // . >
    {0x002f, 191},
    {0x003f, 191},  // / ?
    {0x0060, 192},
    {0x007e, 192},  // ` ~
    {0x005b, 219},
    {0x007b, 219},  // [ {
    {0x005c, 220},
    {0x007c, 220},  // \ |
    {0x005d, 221},
    {0x007d, 221},  // ] }
    {0x0027, 222},
    {0x0022, 222},  // ' "
    // Shifted digits of the US layout.
    {0x0021, 49},
    {0x0040, 50},
    {0x0023, 51},
    {0x0024, 52},
    {0x0025, 53},  // ! @ # $ %
    {0x005e, 54},
    {0x0026, 55},
    {0x002a, 56},
    {0x0028, 57},
    {0x0029, 48},  // ^ & * ( )
};

}  // namespace

uint32_t key_modifiers(const HeldKeys& held) {
  return (held.shift ? protocol::kShift : 0) | (held.control ? protocol::kControl : 0) |
         (held.alt ? protocol::kAlt : 0) | (held.windows ? protocol::kMeta : 0);
}

uint32_t mouse_modifiers(const HeldKeys& held) {
  return key_modifiers(held) | (held.left_button ? protocol::kLeftButton : 0) |
         (held.middle_button ? protocol::kMiddleButton : 0) |
         (held.right_button ? protocol::kRightButton : 0);
}

int32_t device_independent(double value, double scale) {
  return saturate(std::floor(value / scale));
}

int32_t physical_pixel(int32_t value, double scale) {
  return saturate(std::trunc(value * scale));
}

uint8_t ClickCounter::press(MouseButton button, int32_t x, int32_t y, uint32_t time_ms) {
  uint8_t count = 1;
  if (last_ && last_->button == button) {
    // A time before the last press (the counter wrapped) counts as within the window.
    const bool soon = time_ms < last_->time_ms || time_ms - last_->time_ms <= kClickWindowMs;
    const bool near = std::abs(int64_t{x} - last_->x) <= kClickSlop &&
                      std::abs(int64_t{y} - last_->y) <= kClickSlop;
    if (soon && near) count = static_cast<uint8_t>(last_->count % 3 + 1);
  }
  last_ = Press{time_ms, x, y, button, count};
  return count;
}

int32_t wheel_hundredths(int32_t notch_delta) {
  return static_cast<int32_t>(int64_t{notch_delta} * 100 / 120);
}

ViewMouseWheel wheel_input(int32_t x, int32_t y, int32_t vertical, int32_t horizontal,
                           uint32_t modifiers) {
  return {x, y, -wheel_hundredths(horizontal), wheel_hundredths(vertical), modifiers};
}

ViewMouseWheel wheel_from_scroll(int32_t x, int32_t y, double dx, double dy, uint32_t modifiers) {
  return wheel_input(x, y, saturate(std::trunc(-dy * 120)), saturate(std::trunc(dx * 120)),
                     modifiers);
}

HeldKeys held_keys_from_state(uint32_t state) {
  auto has = [state](uint32_t mask) { return (state & mask) != 0; };
  return HeldKeys{has(1u << 0), has(1u << 2), has(1u << 3), has((1u << 6) | (1u << 26)),
                  has(1u << 8), has(1u << 9), has(1u << 10)};
}

HeldKeys held_after_button(uint32_t state, MouseButton button, bool pressed) {
  HeldKeys held = held_keys_from_state(state);
  switch (button) {
    case MouseButton::Left:
      held.left_button = pressed;
      break;
    case MouseButton::Middle:
      held.middle_button = pressed;
      break;
    case MouseButton::Right:
      held.right_button = pressed;
      break;
  }
  return held;
}

namespace {

// A modifier key's press holds it, its release lets it go.
void hold_key(HeldKeys& held, int32_t windows_code, bool pressed) {
  switch (windows_code) {
    case 16:
      held.shift = pressed;
      break;
    case 17:
      held.control = pressed;
      break;
    case 18:
      held.alt = pressed;
      break;
    case 91:
    case 92:
      held.windows = pressed;
      break;
    default:
      break;
  }
}

}  // namespace

bool system_key(int32_t windows_code, bool alt, bool control) {
  return windows_code == 121 || (alt && !control);
}

KeyEventRead read_key_event(uint32_t keyval, uint32_t hardware_keycode, uint32_t state,
                            bool pressed) {
  KeyEventRead read{event_key_code(keyval, hardware_keycode), held_keys_from_state(state), false};
  // The state word is from before the event. Alt_L and Alt_R count, not AltGr's level-three
  // shift, which also has code 18.
  const bool alt = read.held.alt || keyval == 0xffe9 || keyval == 0xffea;
  read.system = system_key(read.code, alt, read.held.control || read.code == 17);
  hold_key(read.held, read.code, pressed);
  return read;
}

std::optional<ViewExit> view_exit(int32_t windows_code, const HeldKeys& held) {
  if (held.control || held.alt || held.windows) return std::nullopt;
  switch (windows_code) {
    case 9:
      return held.shift ? ViewExit::Previous : ViewExit::Next;
    case 27:   // Escape
    case 117:  // F6
      return ViewExit::Address;
    default:
      return std::nullopt;
  }
}

int32_t windows_key_code(uint32_t keyval) {
  if (keyval >= 'a' && keyval <= 'z') return static_cast<int32_t>(keyval - 'a' + 'A');
  if (keyval >= 'A' && keyval <= 'Z') return static_cast<int32_t>(keyval);
  if (keyval >= '0' && keyval <= '9') return static_cast<int32_t>(keyval);
  if (keyval >= 0xffb0 && keyval <= 0xffb9) return static_cast<int32_t>(keyval - 0xffb0 + 96);
  if (keyval >= 0xffbe && keyval <= 0xffd5) return static_cast<int32_t>(keyval - 0xffbe + 112);
  for (const KeyCode& entry : kKeyCodes) {
    if (entry.keyval == keyval) return entry.code;
  }
  return 0;
}

int32_t windows_key_code_at(uint32_t hardware_keycode) {
  // The main block in the US layout, from key code 10 (the 1 key) to 61 (the / key); 0 where
  // another key sits (BackSpace, Tab, Return, Control, Shift), whose key values have codes.
  static constexpr int32_t kFirst = 10;
  static constexpr int32_t kMainBlock[] = {
      '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 189, 187, 0, 0,  // 1 … 0 - =
      'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 219, 221, 0, 0,  // Q … P [ ]
      'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', 186, 222, 192, 0,     // A … L ; ' `
      220, 'Z', 'X', 'C', 'V', 'B', 'N', 'M', 188, 190, 191,             // \ Z … M , . /
  };
  const int64_t index = int64_t{hardware_keycode} - kFirst;
  if (index >= 0 && index < static_cast<int64_t>(std::size(kMainBlock))) return kMainBlock[index];
  if (hardware_keycode == 94) return 226;  // the key beside the left Shift of ISO keyboards
  return 0;
}

int32_t event_key_code(uint32_t keyval, uint32_t hardware_keycode) {
  const int32_t code = windows_key_code(keyval);
  return code != 0 ? code : windows_key_code_at(hardware_keycode);
}

std::optional<EditCommand> editing_shortcut(int32_t windows_code, const HeldKeys& held) {
  if (held.alt || windows_code < 0 || windows_code > 255 || !(held.control || held.windows)) {
    return std::nullopt;
  }
  if (windows_code == 'Z') return held.shift ? EditCommand::Redo : EditCommand::Undo;
  if (held.shift) return std::nullopt;
  switch (windows_code) {
    case 'A':
      return EditCommand::SelectAll;
    case 'C':
      return EditCommand::Copy;
    case 'V':
      return EditCommand::Paste;
    case 'X':
      return EditCommand::Cut;
    case 'Y':
      return EditCommand::Redo;
    default:
      return std::nullopt;
  }
}

ViewInput key_down_input(int32_t windows_code, int32_t native_code, const HeldKeys& held) {
  if (const std::optional<EditCommand> edit = editing_shortcut(windows_code, held)) {
    return ViewEdit{*edit};
  }
  return ViewKey{KeyKind::Down, windows_code, native_code, key_modifiers(held), 0};
}

ViewKey key_up_input(int32_t windows_code, int32_t native_code, const HeldKeys& held) {
  return ViewKey{KeyKind::Up, windows_code, native_code, key_modifiers(held), 0};
}

ViewMouseMove leave_input(int32_t last_x, int32_t last_y, const HeldKeys& held) {
  return ViewMouseMove{last_x, last_y, key_modifiers(held), true};
}

std::optional<ViewText> typed_text(std::string_view utf8) {
  std::string text;
  size_t pos = 0;
  while (pos < utf8.size()) {
    const size_t start = pos;
    const std::optional<char32_t> c = core::text::next_code_point(utf8, pos);
    if (!c) {
      text += "\xEF\xBF\xBD";
    } else if (*c >= 32 || *c == 8 || *c == 9 || *c == 13) {
      text.append(utf8.substr(start, pos - start));
    }
  }
  if (text.empty()) return std::nullopt;
  return ViewText{std::move(text)};
}

std::optional<ViewText> key_press_text(int32_t windows_code, const HeldKeys& held) {
  if (held.control || held.alt) return std::nullopt;
  if (windows_code == 8 || windows_code == 9 || windows_code == 13) {
    return ViewText{std::string(1, static_cast<char>(windows_code))};
  }
  return std::nullopt;
}

protocol::PageCommand page_command(const ViewInput& input) {
  struct Convert {
    protocol::PageCommand operator()(const ViewFocus& in) const {
      return protocol::command::Focus{in.focused};
    }
    protocol::PageCommand operator()(const ViewMouseMove& in) const {
      return protocol::command::MouseMove{in.x, in.y, in.modifiers, in.leave};
    }
    protocol::PageCommand operator()(const ViewMouseClick& in) const {
      return protocol::command::MouseClick{in.x,       in.y,      button(in.button),
                                           in.pressed, in.clicks, in.modifiers};
    }
    protocol::PageCommand operator()(const ViewMouseWheel& in) const {
      return protocol::command::MouseWheel{in.x, in.y, in.delta_x, in.delta_y, in.modifiers};
    }
    protocol::PageCommand operator()(const ViewKey& in) const {
      return protocol::command::Key{
          in.kind == KeyKind::Down ? protocol::KeyKind::Down : protocol::KeyKind::Up,
          in.windows_code, in.native_code, in.modifiers, in.character};
    }
    protocol::PageCommand operator()(const ViewEdit& in) const {
      return protocol::command::Edit{static_cast<protocol::EditCommand>(in.command)};
    }
    protocol::PageCommand operator()(const ViewText& in) const {
      return protocol::command::Text{in.text};
    }
    static protocol::MouseButton button(MouseButton button) {
      switch (button) {
        case MouseButton::Left:
          return protocol::MouseButton::Left;
        case MouseButton::Middle:
          return protocol::MouseButton::Middle;
        case MouseButton::Right:
          return protocol::MouseButton::Right;
      }
      return protocol::MouseButton::Left;
    }
  };
  return std::visit(Convert{}, input);
}

}  // namespace vesk::desktop::browser
