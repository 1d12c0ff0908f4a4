#include "desktop/browser/key_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesk::desktop::browser {
namespace {

TEST(KeyNames, TextToKeyPress) {
  struct Case {
    std::string text;
    std::optional<KeyPress> press;
  };
  const Case cases[] = {
      {"Enter", KeyPress{13, 0, 13}},
      {"ENTER", KeyPress{13, 0, 13}},
      {"Return", KeyPress{13, 0, 13}},
      {"Escape", KeyPress{27, 0, 0}},
      {"ArrowDown", KeyPress{40, 0, 0}},
      {"Backspace", KeyPress{8, 0, 8}},
      {" ", KeyPress{32, 0, 32}},
      {"Control+Shift+A", KeyPress{65, 6, 'A'}},
      {"Control+a", KeyPress{65, 4, 'a'}},
      {"cmd+option+ctrl+shift+Tab", KeyPress{9, 2 | 4 | 8 | 128, 9}},
      {"Shift+Shift+x", KeyPress{88, 2, 'x'}},
      {"+", KeyPress{187, 0, '+'}},
      {"  +  ", KeyPress{187, 0, '+'}},
      {"=", KeyPress{187, 0, '='}},
      {"Shift+/", KeyPress{191, 2, '/'}},
      {"7", KeyPress{55, 0, '7'}},
      {"f", KeyPress{70, 0, 'f'}},
      {"F12", KeyPress{123, 0, 0}},
      {"f05", KeyPress{116, 0, 0}},
      {"F13", std::nullopt},
      {"F0", std::nullopt},
      {"F-1", std::nullopt},
      {"Control++", std::nullopt},
      {"Control + A", std::nullopt},
      {"Hyper+A", std::nullopt},
      {"+A", std::nullopt},
      {"Control+", std::nullopt},
      {"", std::nullopt},
      {"\u00E9", std::nullopt},
      {"Enterprise", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(key_name_table(c.text), c.press) << '"' << c.text << '"';
  EXPECT_EQ(unknown_key_text("Hyper+A"),
            "Hyper+A is not a key Vesk knows; try Enter, Tab, Escape, an arrow, Home, End, PageUp, "
            "PageDown, F1-F12, a letter, or Shift/Control/Alt plus one of those");
}

}  // namespace
}  // namespace vesk::desktop::browser
