#include "desktop/browser/page_view_events.hpp"

#include <gtest/gtest.h>

namespace vesk::desktop::browser {
namespace {

PageViewEvent event(PageViewEventKind kind) {
  PageViewEvent e;
  e.kind = kind;
  return e;
}

TEST(PageViewEvents, BecomeThePageCommandsTheWindowsViewSends) {
  PageViewInputState state;
  PageViewEvent move = event(PageViewEventKind::Move);
  move.x = 12;
  move.y = 30;
  move.buttons = 1;
  EXPECT_EQ(page_view_input(move, state),
            (std::vector<ViewInput>{
                ViewMouseMove{12, 30, mouse_modifiers({.left_button = true}), false}}));
  EXPECT_EQ(page_view_input(event(PageViewEventKind::Leave), state),
            (std::vector<ViewInput>{leave_input(12, 30, {})}));

  // Presses count as the window's view counts them: quick presses in one place go 1, 2.
  PageViewEvent down = event(PageViewEventKind::Down);
  down.x = 5;
  down.y = 6;
  down.time_ms = 1000;
  PageViewEvent again = down;
  again.time_ms = 1200;
  EXPECT_EQ(page_view_input(down, state),
            (std::vector<ViewInput>{ViewMouseClick{5, 6, MouseButton::Left, true, 1, 0}}));
  EXPECT_EQ(page_view_input(again, state),
            (std::vector<ViewInput>{ViewMouseClick{5, 6, MouseButton::Left, true, 2, 0}}));
  PageViewEvent up = event(PageViewEventKind::Up);
  up.button = 2;
  EXPECT_EQ(page_view_input(up, state),
            (std::vector<ViewInput>{ViewMouseClick{0, 0, MouseButton::Right, false, 1, 0}}));
  PageViewEvent fourth = event(PageViewEventKind::Down);
  fourth.button = 3;
  EXPECT_TRUE(page_view_input(fourth, state).empty());

  PageViewEvent wheel = event(PageViewEventKind::Wheel);
  wheel.delta_y = 1;
  EXPECT_EQ(page_view_input(wheel, state),
            (std::vector<ViewInput>{wheel_from_scroll(0, 0, 0, 1, 0)}));

  // Keys: Enter also types its character; Control+V is the paste command; typed text is cleaned.
  PageViewEvent enter = event(PageViewEventKind::KeyDown);
  enter.key_code = 13;
  EXPECT_EQ(page_view_input(enter, state),
            (std::vector<ViewInput>{ViewKey{KeyKind::Down, 13, 13, 0, 0}, ViewText{"\r"}}));
  PageViewEvent paste = event(PageViewEventKind::KeyDown);
  paste.key_code = 'V';
  paste.control = true;
  EXPECT_EQ(page_view_input(paste, state), (std::vector<ViewInput>{ViewEdit{EditCommand::Paste}}));
  PageViewEvent release = event(PageViewEventKind::KeyUp);
  release.key_code = 'A';
  release.shift = true;
  EXPECT_EQ(page_view_input(release, state),
            (std::vector<ViewInput>{key_up_input('A', 'A', {.shift = true})}));
  PageViewEvent typed = event(PageViewEventKind::Text);
  typed.text = "h\x01i";
  EXPECT_EQ(page_view_input(typed, state), (std::vector<ViewInput>{ViewText{"hi"}}));
  typed.text = "\x01";
  EXPECT_TRUE(page_view_input(typed, state).empty());
  EXPECT_EQ(page_view_input(event(PageViewEventKind::Focus), state),
            (std::vector<ViewInput>{ViewFocus{true}}));
  EXPECT_EQ(page_view_input(event(PageViewEventKind::Blur), state),
            (std::vector<ViewInput>{ViewFocus{false}}));
}

TEST(PageViewEvents, AltCombinationsAndF10ReachNoPage) {
  struct Case {
    PageViewEventKind kind;
    int32_t key_code;
    bool alt, control;
    const char* text;
    size_t commands;
  };
  for (const Case& c : std::vector<Case>{{PageViewEventKind::KeyDown, 'X', true, false, "", 0},
                                         {PageViewEventKind::KeyUp, 'X', true, false, "", 0},
                                         {PageViewEventKind::KeyDown, 18, true, false, "", 0},
                                         {PageViewEventKind::KeyUp, 18, false, false, "", 0},
                                         {PageViewEventKind::KeyDown, 121, false, false, "", 0},
                                         {PageViewEventKind::Text, 0, true, false, "x", 0},
                                         {PageViewEventKind::KeyDown, 'C', true, true, "", 1},
                                         {PageViewEventKind::KeyUp, 18, false, true, "", 1},
                                         {PageViewEventKind::Text, 0, true, true, "@", 1}}) {
    PageViewInputState state;
    PageViewEvent e = event(c.kind);
    e.key_code = c.key_code;
    e.alt = c.alt;
    e.control = c.control;
    e.text = c.text;
    EXPECT_EQ(page_view_input(e, state).size(), c.commands)
        << c.key_code << " " << c.text << (c.alt ? " alt" : "") << (c.control ? " control" : "");
  }
}

}  // namespace
}  // namespace vesk::desktop::browser
