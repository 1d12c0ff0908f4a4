// The input of a page view that the front end draws itself (windowless): the page's mouse, wheel,
// key and text events as it reads them from the browser it runs in, and their page commands, made
// the way the window's own view makes them (its click counting, wheel notches, editing shortcuts,
// typed characters).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/browser/page_input.hpp"

namespace vesk::desktop::browser {
namespace json = vesk::core::json;

enum class PageViewEventKind { Focus, Blur, Move, Leave, Down, Up, Wheel, KeyDown, KeyUp, Text };
VESK_JSON_UNIT_ENUM(PageViewEventKind,
                    .module("vesk_ide_lib::browser::page_view_events")
                        .variants(VESK_UNIT(Focus), VESK_UNIT(Blur), VESK_UNIT(Move),
                                  VESK_UNIT(Leave), VESK_UNIT(Down), VESK_UNIT(Up),
                                  VESK_UNIT(Wheel), VESK_UNIT(KeyDown), VESK_UNIT(KeyUp),
                                  VESK_UNIT(Text)))

struct PageViewEvent {
  PageViewEventKind kind = PageViewEventKind::Move;
  int32_t x = 0, y = 0;
  uint8_t button = 0;   // 0 left, 1 middle, 2 right, as the page's mouse events number them
  uint8_t buttons = 0;  // held: 1 left, 2 right, 4 middle
  double delta_x = 0, delta_y = 0;  // wheel notches, positive to the right and towards the person
  int32_t key_code = 0;             // the key's Windows virtual-key code (the page's keyCode)
  std::string text;
  bool shift = false, control = false, alt = false, meta = false;
  uint32_t time_ms = 0;  // the event's time in milliseconds
  bool operator==(const PageViewEvent&) const = default;
};
VESK_JSON_RECORD(
    PageViewEvent,
    .module("vesk_ide_lib::browser::page_view_events")
        .doc(" One input event of a page view the front end draws: positions in the view's own "
             "pixels.")
        .fields(VESK_FIELD(kind), VESK_FIELD(x), VESK_FIELD(y), VESK_FIELD(button),
                VESK_FIELD(buttons), VESK_FIELD(delta_x), VESK_FIELD(delta_y), VESK_FIELD(key_code),
                VESK_FIELD(text), VESK_FIELD(shift), VESK_FIELD(control), VESK_FIELD(alt),
                VESK_FIELD(meta), VESK_FIELD(time_ms)))

// What one view remembers between its events: its presses and the pointer's last position.
struct PageViewInputState {
  ClickCounter clicks;
  int32_t last_x = 0, last_y = 0;
};

// The page commands of one event, in order (a key press may type a character after its key).
std::vector<ViewInput> page_view_input(const PageViewEvent& event, PageViewInputState& state);

}  // namespace vesk::desktop::browser
