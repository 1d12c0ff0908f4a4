#include <gtest/gtest.h>

#include <string>

#include "desktop/terminal/plain_terminal_text.hpp"
#include "desktop/terminal/prompt_submit_watcher.hpp"

namespace vesk::desktop::terminal {
namespace {

TEST(PlainTerminalText, RemovesEscapesAndControls) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b[1;31mred\x1b[0m text", "red text"},
      {"a\x1b]0;title\x07"
       "b",
       "ab"},
      {"a\x1b]8;;http://x\x1b\\link", "alink"},
      {"a\x1b"
       "7b\x1b(Bc",
       "abBc"},
      {"tab\tlf\ncr\r bell\x07 del\x7f c1\xc2\x9b end", "tab\tlf\ncr\r bell del c1 end"},
      {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
      {"cut at the end \x1b[", "cut at the end "},
  };
  for (const auto& [text, plain] : cases) EXPECT_EQ(plain_terminal_text(text), plain) << text;
}

TEST(PromptEchoes, CountsThePromptWithoutWhiteSpace) {
  const std::string long_prompt = std::string(150, 'a') + " " + std::string(150, 'b');
  // As a screen 80 columns wide shows it: broken over lines.
  std::string wrapped;
  for (size_t i = 0; i < long_prompt.size(); i += 80) wrapped += long_prompt.substr(i, 80) + "\r\n";
  struct Case {
    std::string screen;
    std::string prompt;
    size_t echoes;
  };
  const Case cases[] = {
      {"> fix the bug\r\n", "fix the bug", 1},
      {"fix the bug\r\nfix  the\tbug\r\nfixthebug", "fix the bug", 3},
      {"\x1b[2mfix\x1b[0m the \x1b[1mbug\x1b[0m", "fix the bug", 1},
      {"aaaa", "aa", 2},
      {wrapped + "more", long_prompt + " and a tail the screen never shows", 1},
      {"anything", " \t\n", 0},
      {"fix the", "fix the bug", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(prompt_echoes(c.screen, c.prompt), c.echoes) << c.screen;
}

}  // namespace
}  // namespace vesk::desktop::terminal
