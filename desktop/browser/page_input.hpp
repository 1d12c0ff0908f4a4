// What a page view sends for the person's input: pointer positions in device-independent pixels,
// the modifier bit set, the view's own click counting, wheel steps in hundredths of a notch, the
// toolkit's key values as Windows virtual-key codes, editing shortcuts and typed text. Everything
// here is plain arithmetic over plain records; the window layer reads its events into them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "browser_protocol/messages.hpp"

namespace vesk::desktop::browser {

enum class MouseButton { Left, Middle, Right };
enum class KeyKind { Down, Up };
enum class EditCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };

// The input commands of a page, field for field as the host link carries them.
struct ViewFocus {
  bool focused = false;
  bool operator==(const ViewFocus&) const = default;
};
struct ViewMouseMove {
  int32_t x = 0, y = 0;
  uint32_t modifiers = 0;
  bool leave = false;
  bool operator==(const ViewMouseMove&) const = default;
};
struct ViewMouseClick {
  int32_t x = 0, y = 0;
  MouseButton button = MouseButton::Left;
  bool pressed = false;
  uint8_t clicks = 1;
  uint32_t modifiers = 0;
  bool operator==(const ViewMouseClick&) const = default;
};
struct ViewMouseWheel {
  int32_t x = 0, y = 0;
  int32_t delta_x = 0, delta_y = 0;
  uint32_t modifiers = 0;
  bool operator==(const ViewMouseWheel&) const = default;
};
struct ViewKey {
  KeyKind kind = KeyKind::Down;
  int32_t windows_code = 0;
  int32_t native_code = 0;
  uint32_t modifiers = 0;
  uint16_t character = 0;  // always 0: characters travel as ViewText
  bool operator==(const ViewKey&) const = default;
};
struct ViewEdit {
  EditCommand command = EditCommand::Undo;
  bool operator==(const ViewEdit&) const = default;
};
struct ViewText {
  std::string text;
  bool operator==(const ViewText&) const = default;
};
using ViewInput = std::variant<ViewFocus, ViewMouseMove, ViewMouseClick, ViewMouseWheel, ViewKey,
                               ViewEdit, ViewText>;

// Which keys and buttons are held at the moment an event is handled.
struct HeldKeys {
  bool shift = false, control = false, alt = false, windows = false;
  bool left_button = false, middle_button = false, right_button = false;
};

// The bit set of a mouse command (keys and buttons) and of a key command (keys only).
uint32_t mouse_modifiers(const HeldKeys& held);
uint32_t key_modifiers(const HeldKeys& held);

// floor(value / scale) as a signed 32-bit number, saturated at both ends; not a number gives 0.
int32_t device_independent(double value, double scale);

// The input method's window position for the last pointer position: value x scale truncated
// toward zero and saturated.
int32_t physical_pixel(int32_t value, double scale);

// Quick repeated presses, counted by the view itself: a press of the same button at most 400 ms
// after the last one (a time before it, as after the millisecond counter wraps, counts as within)
// and at most 4 pixels away each way continues the count 1, 2, 3, 1, ...; any other press is 1.
class ClickCounter {
 public:
  // The count of a press at `time_ms` (the event's own millisecond time); it becomes the last one.
  uint8_t press(MouseButton button, int32_t x, int32_t y, uint32_t time_ms);

 private:
  struct Press {
    uint32_t time_ms;
    int32_t x, y;
    MouseButton button;
    uint8_t count;
  };
  std::optional<Press> last_;
};

// A wheel turn of `notch_delta` (120 a notch, positive away from the person) in hundredths of a
// notch, truncated toward zero.
int32_t wheel_hundredths(int32_t notch_delta);

// The wheel command of a vertical and a horizontal turn (120 a notch; horizontal positive to the
// right): deltaY is the vertical turn, deltaX the horizontal one with its sign reversed.
ViewMouseWheel wheel_input(int32_t x, int32_t y, int32_t vertical, int32_t horizontal,
                           uint32_t modifiers);

// The wheel command of a toolkit scroll event in notches (positive dy towards the person, positive
// dx to the right; a discrete step is one notch), 120 to a notch, rounded toward zero.
ViewMouseWheel wheel_from_scroll(int32_t x, int32_t y, double dx, double dy, uint32_t modifiers);

// The held keys and buttons of a toolkit modifier state word (X11 masks: Shift 1, Control 4,
// Mod1 (Alt) 8, Mod4 64 or Super 1 << 26 for the Windows key, buttons 1 to 3 at 1 << 8 to 1 << 10).
HeldKeys held_keys_from_state(uint32_t state);

// A state word tells the keys and buttons as they were before its event; a command carries them
// as they are once the event is handled: a press holds its own button or modifier key (Windows
// code 16 Shift, 17 Control, 18 Alt, 91 or 92 the Windows key; keys in read_key_event below), a
// release lets it go.
HeldKeys held_after_button(uint32_t state, MouseButton button, bool pressed);

// Whether a key event is a system key, which the view leaves to the toolkit and never sends: F10
// (code 121), or any key while Alt is held without Control, `alt` and `control` counting the
// event's own key. Control with Alt (AltGr) is not one.
bool system_key(int32_t windows_code, bool alt, bool control);

// A toolkit key event (key value, hardware key code, state word) as a view reads it once: the code
// it sends (event_key_code), the keys held once it is handled, and whether it is a system key.
struct KeyEventRead {
  int32_t code = 0;
  HeldKeys held;
  bool system = false;
};
KeyEventRead read_key_event(uint32_t keyval, uint32_t hardware_keycode, uint32_t state,
                            bool pressed);

// Where the keyboard goes when it leaves a page view: on to the window's next control, back to
// its previous one, or to the address field.
enum class ViewExit { Next, Previous, Address };
// The keys a view never keeps, so that the keyboard can always leave it: Tab (Next) and Shift+Tab
// (Previous), Escape and F6 (Address), each without Control, Alt or a Windows key. None of them
// reaches the page.
std::optional<ViewExit> view_exit(int32_t windows_code, const HeldKeys& held);

// The Windows virtual-key code of a toolkit key value (X keysym numbers); 0 for a key without one.
int32_t windows_key_code(uint32_t keyval);

// The Windows virtual-key code of the key at a hardware key code (XKB key codes: evdev + 8) by its
// place in the US layout: letters, digits and punctuation of the main block; 0 for any other key.
int32_t windows_key_code_at(uint32_t hardware_keycode);

// The code a key event sends: its key value's, else the code of the key it sits on, as Windows
// names the keys of a layout whose characters have no US code (Cyrillic, ä) by their US places.
int32_t event_key_code(uint32_t keyval, uint32_t hardware_keycode);

// The edit command a key press stands for: Control or a Windows key held, Alt not, the code at most
// 255, and one of A, C, V, X, Y, Z (Z with Shift is redo; the others with Shift are plain keys).
std::optional<EditCommand> editing_shortcut(int32_t windows_code, const HeldKeys& held);

// What a key press sends: its edit command when it is an editing shortcut, else a key "down".
ViewInput key_down_input(int32_t windows_code, int32_t native_code, const HeldKeys& held);
ViewKey key_up_input(int32_t windows_code, int32_t native_code, const HeldKeys& held);

// The pointer left the view: a move at the last position with leave set and no button bits.
ViewMouseMove leave_input(int32_t last_x, int32_t last_y, const HeldKeys& held);

// Text typed through the input method: control characters other than backspace, tab and carriage
// return are dropped and ill-formed bytes become U+FFFD; none when nothing is left to send.
std::optional<ViewText> typed_text(std::string_view utf8);

// The character a key press types that the input method does not hand over (backspace, tab and
// carriage return, with neither Control nor Alt held), as text; none for every other key.
std::optional<ViewText> key_press_text(int32_t windows_code, const HeldKeys& held);

// The page command an input stands for, as the host link carries it.
browser_protocol::PageCommand page_command(const ViewInput& input);

}  // namespace vesk::desktop::browser
