#include "desktop/browser/page_input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>
#include <vector>

namespace vesk::desktop::browser {
namespace {

TEST(PageInput, WheelNotchesBecomeHundredthsWithTheHorizontalSignReversed) {
  EXPECT_EQ(wheel_input(3, 4, 120, 0, 0), (ViewMouseWheel{3, 4, 0, 100, 0}));
  EXPECT_EQ(wheel_input(3, 4, -120, 0, 0), (ViewMouseWheel{3, 4, 0, -100, 0}));
  EXPECT_EQ(wheel_input(3, 4, 60, 0, 0), (ViewMouseWheel{3, 4, 0, 50, 0}));
  EXPECT_EQ(wheel_input(3, 4, 1, 0, 0), (ViewMouseWheel{3, 4, 0, 0, 0}));
  EXPECT_EQ(wheel_input(3, 4, -1, 0, 0), (ViewMouseWheel{3, 4, 0, 0, 0}));
  EXPECT_EQ(wheel_input(3, 4, 0, 120, 2), (ViewMouseWheel{3, 4, -100, 0, 2}));

  // Toolkit scrolls: down towards the person is a negative notch; right is a positive one.
  EXPECT_EQ(wheel_from_scroll(1, 2, 0, -1, 0), (ViewMouseWheel{1, 2, 0, 100, 0}));
  EXPECT_EQ(wheel_from_scroll(1, 2, 0, 1, 0), (ViewMouseWheel{1, 2, 0, -100, 0}));
  EXPECT_EQ(wheel_from_scroll(1, 2, 1, 0, 0), (ViewMouseWheel{1, 2, -100, 0, 0}));
  EXPECT_EQ(wheel_from_scroll(1, 2, 0, 0.5, 0), (ViewMouseWheel{1, 2, 0, -50, 0}));
  EXPECT_EQ(wheel_from_scroll(1, 2, 0, std::nan(""), 0), (ViewMouseWheel{1, 2, 0, 0, 0}));
}

TEST(PageInput, ClicksCountOnTheEventClock) {
  ClickCounter counter;
  EXPECT_EQ(counter.press(MouseButton::Left, 10, 10, 1000), 1);
  EXPECT_EQ(counter.press(MouseButton::Left, 12, 14, 1400), 2);
  EXPECT_EQ(counter.press(MouseButton::Left, 8, 10, 1700), 3);
  EXPECT_EQ(counter.press(MouseButton::Left, 8, 10, 1800), 1);  // 1, 2, 3, 1
  EXPECT_EQ(counter.press(MouseButton::Left, 8, 10, 1900), 2);

  struct Case {
    const char* name;
    MouseButton button;
    int32_t x, y;
    uint32_t time_ms;
    uint8_t clicks;
  };
  for (const Case& c : std::vector<Case>{{"5 px right", MouseButton::Left, 105, 100, 5100, 1},
                                         {"5 px down", MouseButton::Left, 100, 105, 5100, 1},
                                         {"another button", MouseButton::Right, 100, 100, 5100, 1},
                                         {"401 ms later", MouseButton::Left, 100, 100, 5401, 1},
                                         {"400 ms later", MouseButton::Left, 100, 100, 5400, 2},
                                         {"4 px away", MouseButton::Left, 104, 96, 5100, 2},
                                         {"clock wrapped", MouseButton::Left, 100, 100, 10, 2}}) {
    ClickCounter fresh;
    fresh.press(MouseButton::Left, 100, 100, 5000);
    EXPECT_EQ(fresh.press(c.button, c.x, c.y, c.time_ms), c.clicks) << c.name;
  }
}

TEST(PageInput, ModifierBitsAndPositions) {
  const HeldKeys all{true, true, true, true, true, true, true};
  EXPECT_EQ(mouse_modifiers(all), 2u + 4 + 8 + 16 + 32 + 64 + 128);
  EXPECT_EQ(key_modifiers(all), 2u + 4 + 8 + 128);
  EXPECT_EQ(mouse_modifiers(held_keys_from_state(1 | 4 | 8 | (1u << 26) | (1u << 8) | (1u << 10))),
            2u + 4 + 8 + 128 + 16 + 64);
  EXPECT_EQ(key_modifiers(held_keys_from_state(1u << 6)), 128u);
  EXPECT_EQ(mouse_modifiers(held_keys_from_state(2 | 16 | (1u << 9))), 32u);  // caps, num lock
  EXPECT_EQ(leave_input(7, 9, all), (ViewMouseMove{7, 9, 2 + 4 + 8 + 128, true}));

  EXPECT_EQ(device_independent(301, 2), 150);
  EXPECT_EQ(device_independent(-1, 2), -1);
  EXPECT_EQ(device_independent(std::nan(""), 1), 0);
  EXPECT_EQ(device_independent(1e12, 1), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(device_independent(-1e12, 1), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(physical_pixel(-7, 1.5), -10);
  EXPECT_EQ(physical_pixel(std::numeric_limits<int32_t>::max(), 2),
            std::numeric_limits<int32_t>::max());
}

TEST(PageInput, CommandsCarryTheKeysAndButtonsAsTheEventLeavesThem) {
  // The toolkit's state word is from before the event: a press of the left button has no button
  // bit there, its release has it; Shift's own press lacks Shift.
  constexpr uint32_t kLeft = 1u << 8, kShiftMask = 1, kControlMask = 4;
  EXPECT_EQ(mouse_modifiers(held_after_button(0, MouseButton::Left, true)), 16u);
  EXPECT_EQ(mouse_modifiers(held_after_button(kLeft, MouseButton::Left, false)), 0u);
  EXPECT_EQ(mouse_modifiers(held_after_button(kLeft | kShiftMask, MouseButton::Right, true)),
            2u + 16 + 64);
  EXPECT_EQ(mouse_modifiers(held_after_button(0, MouseButton::Middle, true)), 32u);
  struct Case {
    uint32_t state;
    uint32_t keyval;
    bool pressed;
    uint32_t modifiers;
  };
  for (const Case& c : std::vector<Case>{{0, 0xffe1, true, 2},  // Shift_L
                                         {kShiftMask, 0xffe1, false, 0},
                                         {kControlMask, 0xffe9, true, 4 + 8},  // Alt_L
                                         {8, 0xffe9, false, 0},
                                         {0, 0xffe3, true, 4},         // Control_L
                                         {0, 0xffeb, true, 128},       // Super_L
                                         {1u << 6, 0xffec, false, 0},  // Super_R
                                         {kShiftMask, 'a', true, 2},
                                         {kShiftMask, 'a', false, 2}}) {
    EXPECT_EQ(key_modifiers(read_key_event(c.keyval, 0, c.state, c.pressed).held), c.modifiers)
        << c.keyval << (c.pressed ? " down" : " up");
  }
}

TEST(PageInput, AltCombinationsAndF10AreLeftToTheToolkit) {
  struct Case {
    uint32_t keyval, state;
    bool system;
  };
  for (const Case& c : std::vector<Case>{{'x', 8, true},       // Alt+X
                                         {0xffe9, 0, true},    // Alt's own press
                                         {0xffe9, 8, true},    // and release
                                         {0xffc7, 0, true},    // F10
                                         {0xffc7, 1, true},    // Shift+F10
                                         {'c', 4 | 8, false},  // Control+Alt+C
                                         {0xffe9, 4, false},   // Alt with Control held
                                         {0xffe3, 8, false},   // Control with Alt held
                                         {0xfe03, 0, false},   // AltGr
                                         {'x', 0, false},
                                         {0xffc6, 0, false}}) {  // F9
    EXPECT_EQ(read_key_event(c.keyval, 0, c.state, true).system, c.system)
        << c.keyval << " " << c.state;
  }
}

TEST(PageInput, TabEscapeAndF6TakeTheKeyboardOutOfTheView) {
  // Read from the toolkit's events: Shift+Tab is its own key value, ISO_Left_Tab.
  constexpr uint32_t kShiftMask = 1, kControlMask = 4, kAltMask = 8, kSuperMask = 1u << 26;
  struct Case {
    uint32_t keyval, state;
    std::optional<ViewExit> exit;
  };
  for (const Case& c : std::vector<Case>{{0xff09, 0, ViewExit::Next},               // Tab
                                         {0xfe20, kShiftMask, ViewExit::Previous},  // Shift+Tab
                                         {0xff1b, 0, ViewExit::Address},            // Escape
                                         {0xff1b, kShiftMask, ViewExit::Address},
                                         {0xffc3, 0, ViewExit::Address},        // F6
                                         {0xff09, kControlMask, std::nullopt},  // Control+Tab
                                         {0xff09, kAltMask, std::nullopt},
                                         {0xff1b, kSuperMask, std::nullopt},
                                         {0xffc3, kControlMask, std::nullopt},
                                         {0xffc2, 0, std::nullopt},  // F5
                                         {0xff0d, 0, std::nullopt},  // Return
                                         {'a', 0, std::nullopt}}) {
    for (const bool pressed : {true, false}) {
      const KeyEventRead key = read_key_event(c.keyval, 0, c.state, pressed);
      EXPECT_EQ(view_exit(key.code, key.held), c.exit) << c.keyval << " " << c.state;
    }
  }
}

TEST(PageInput, KeyValuesMapToWindowsCodes) {
  struct Case {
    uint32_t keyval;
    int32_t code;
  };
  for (const Case& c :
       std::vector<Case>{{'a', 65},    {'Z', 90},    {'7', 55},     {0xff0d, 13},  {0xff8d, 13},
                         {0xff08, 8},  {0xff09, 9},  {0xfe20, 9},   {0xff1b, 27},  {0xff51, 37},
                         {0xff54, 40}, {0xffff, 46}, {0xffbe, 112}, {0xffc9, 123}, {0xffb5, 101},
                         {0xffe3, 17}, {';', 186},   {'?', 191},    {'@', 50},     {0x20ac, 0}}) {
    EXPECT_EQ(windows_key_code(c.keyval), c.code) << std::hex << c.keyval;
  }
}

TEST(PageInput, KeysWithoutAUsCodeAreNamedByTheirPlace) {
  struct Case {
    uint32_t keyval;
    uint32_t keycode;
    int32_t code;
  };
  // Cyrillic ef and ya on the A and Z keys, German a umlaut on the ' key, Cyrillic ha on [ and io
  // on `, a dead acute on the ISO key beside Shift, the euro sign of AltGr+E; a Latin key value
  // wins over its place (the German z on the US Y key), and a key off the main block without a
  // code has none.
  for (const Case& c : std::vector<Case>{{0x6c6, 38, 65},
                                         {0x6d1, 52, 90},
                                         {0xe4, 48, 222},
                                         {0x6c8, 34, 219},
                                         {0x6a3, 49, 192},
                                         {0xfe51, 94, 226},
                                         {0x20ac, 26, 69},
                                         {'z', 29, 90},
                                         {0x1008ff11, 122, 0}}) {
    EXPECT_EQ(event_key_code(c.keyval, c.keycode), c.code) << std::hex << c.keyval;
  }
  // Control with Cyrillic ef is select all, as Control+A is; its release is still a key up.
  const HeldKeys control = held_keys_from_state(1u << 2);
  const int32_t ef = event_key_code(0x6c6, 38);
  EXPECT_TRUE(std::holds_alternative<ViewEdit>(key_down_input(ef, 38, control)));
  EXPECT_EQ(std::get<ViewEdit>(key_down_input(ef, 38, control)).command, EditCommand::SelectAll);
  EXPECT_EQ(key_up_input(ef, 38, control).windows_code, 65);
}

TEST(PageInput, EditingShortcutsReplaceTheKeyPress) {
  const HeldKeys control{.control = true};
  const HeldKeys control_shift{.shift = true, .control = true};
  EXPECT_EQ(key_down_input('Z', 0, control), ViewInput(ViewEdit{EditCommand::Undo}));
  EXPECT_EQ(key_down_input('Z', 0, control_shift), ViewInput(ViewEdit{EditCommand::Redo}));
  EXPECT_EQ(key_down_input('Y', 0, control), ViewInput(ViewEdit{EditCommand::Redo}));
  EXPECT_EQ(key_down_input('A', 0, control), ViewInput(ViewEdit{EditCommand::SelectAll}));
  EXPECT_EQ(key_down_input('X', 0, control), ViewInput(ViewEdit{EditCommand::Cut}));
  EXPECT_EQ(key_down_input('V', 0, HeldKeys{.windows = true}),
            ViewInput(ViewEdit{EditCommand::Paste}));
  EXPECT_EQ(key_down_input('C', 0, control), ViewInput(ViewEdit{EditCommand::Copy}));
  EXPECT_EQ(key_down_input('C', 46, control_shift),
            ViewInput(ViewKey{KeyKind::Down, 67, 46, 2 + 4, 0}));
  EXPECT_EQ(key_down_input('C', 46, HeldKeys{.control = true, .alt = true}),
            ViewInput(ViewKey{KeyKind::Down, 67, 46, 4 + 8, 0}));
  EXPECT_EQ(key_down_input('C', 46, HeldKeys{}), ViewInput(ViewKey{KeyKind::Down, 67, 46, 0, 0}));
  EXPECT_EQ(key_down_input('B', 56, control), ViewInput(ViewKey{KeyKind::Down, 66, 56, 4, 0}));
  EXPECT_EQ(key_up_input('Z', 52, control), (ViewKey{KeyKind::Up, 90, 52, 4, 0}));
}

TEST(PageInput, TypedTextDropsControlCharactersButKeepsEnterTabAndBackspace) {
  EXPECT_EQ(typed_text("h\xC3\xA9llo"), ViewText{"h\xC3\xA9llo"});
  EXPECT_EQ(typed_text("\xF0\x9F\x98\x80"), ViewText{"\xF0\x9F\x98\x80"});
  EXPECT_EQ(typed_text("\x03"), std::nullopt);
  EXPECT_EQ(typed_text("a\x1b"
                       "b\r\t\b"),
            ViewText{"ab\r\t\b"});
  EXPECT_EQ(typed_text("a\xFF"), ViewText{"a\xEF\xBF\xBD"});
  EXPECT_EQ(typed_text(""), std::nullopt);

  EXPECT_EQ(key_press_text(13, HeldKeys{}), ViewText{"\r"});
  EXPECT_EQ(key_press_text(9, HeldKeys{.shift = true}), ViewText{"\t"});
  EXPECT_EQ(key_press_text(8, HeldKeys{}), ViewText{"\b"});
  EXPECT_EQ(key_press_text(13, HeldKeys{.control = true}), std::nullopt);
  EXPECT_EQ(key_press_text('A', HeldKeys{}), std::nullopt);
}

}  // namespace
}  // namespace vesk::desktop::browser

namespace vesk::desktop::browser {
namespace {

TEST(PageInput, InputsBecomeTheHostsPageCommands) {
  namespace command = browser_protocol::command;
  using browser_protocol::PageCommand;
  const std::pair<ViewInput, PageCommand> cases[] = {
      {ViewFocus{true}, command::Focus{true}},
      {ViewMouseMove{3, -4, 16, true}, command::MouseMove{3, -4, 16, true}},
      {ViewMouseClick{5, 6, MouseButton::Right, true, 2, 4},
       command::MouseClick{5, 6, browser_protocol::MouseButton::Right, true, 2, 4}},
      {ViewMouseClick{5, 6, MouseButton::Middle, false, 1, 0},
       command::MouseClick{5, 6, browser_protocol::MouseButton::Middle, false, 1, 0}},
      {ViewMouseWheel{1, 2, -100, 50, 2}, command::MouseWheel{1, 2, -100, 50, 2}},
      {ViewKey{KeyKind::Up, 13, 36, 2, 0},
       command::Key{browser_protocol::KeyKind::Up, 13, 36, 2, 0}},
      {ViewEdit{EditCommand::SelectAll}, command::Edit{browser_protocol::EditCommand::SelectAll}},
      {ViewEdit{EditCommand::Redo}, command::Edit{browser_protocol::EditCommand::Redo}},
      {ViewText{"é"}, command::Text{"é"}},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(page_command(input), want) << input.index();
}

}  // namespace
}  // namespace vesk::desktop::browser
