// Previews of messages: interface blocks left out, white space collapsed, long texts cut.
#include "desktop/bots/conversations/message_preview.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesk::desktop::bots {
namespace {

TEST(MessagePreview, LeavesOutInterfaceBlocksOnly) {
  struct Case {
    const char* name;
    std::string text, kept;
  } cases[] = {
      {"form", "Fill this in.\n```vesk-ui\n{\"a\":1}\n```\nThanks.", "Fill this in.\nThanks."},
      {"code stays", "Run:\n```sh\nmake test\n```", "Run:\n```sh\nmake test\n```"},
      {"shorter close", "Go\n````vesk-progress\nstep\n```\nstill hidden", "Go"},
      {"longer close", "Go\n~~~ vesk-progress \nstep\n~~~~\nafter", "Go\nafter"},
      {"other mark", "Go\n```vesk-ui\nx\n~~~\ny\n```\nz", "Go\nz"},
      {"indented four", "    ```vesk-ui\nstays", "    ```vesk-ui\nstays"},
      {"indented three", "   ```vesk-ui\ngone", ""},
      {"close with text", "```vesk-ui\n``` no\nhidden\n```\nshown", "shown"},
      {"crlf", "a\r\n```vesk-ui\r\nx\r\n```\r\nb", "a\nb"},
  };
  for (const Case& c : cases) EXPECT_EQ(preview_text(c.text), c.kept) << c.name;
}

TEST(MessagePreview, LineIsCollapsedAndCut) {
  const std::string long_text(170, 'x');
  EXPECT_EQ(preview_line("  Hello\n\n  there\t you ", false), "Hello there you");
  EXPECT_EQ(preview_line(long_text, false), std::string(160, 'x') + "…");
  EXPECT_EQ(preview_line(std::string(160, 'y'), false), std::string(160, 'y'));
  EXPECT_EQ(preview_line("```vesk-ui\n{}\n```", true), "Image attachment");
  EXPECT_EQ(preview_line("", false), "");
}

}  // namespace
}  // namespace vesk::desktop::bots
