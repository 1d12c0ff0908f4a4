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

std::string repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(MessagePreview, LineIsCollapsedAndCut) {
  struct Case {
    const char* name;
    std::string text;
    bool image;
    std::string line;
  } cases[] = {
      {"collapsed", "  Hello\n\n  there\t you ", false, "Hello there you"},
      {"cut", std::string(170, 'x'), false, std::string(160, 'x') + "…"},
      {"exactly 160", std::string(160, 'y'), false, std::string(160, 'y')},
      // The cut text is kept as it is, a space at its end too.
      {"cut at a space", std::string(159, 'a') + " " + std::string(10, 'b'), false,
       std::string(159, 'a') + " …"},
      {"cut after a space", std::string(158, 'a') + "  b\tc", false, std::string(158, 'a') + " b…"},
      {"characters, not bytes", repeated("é", 161), false, repeated("é", 160) + "…"},
      {"image only", "```vesk-ui\n{}\n```", true, "Image attachment"},
      {"empty", "", false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(preview_line(c.text, c.image), c.line) << c.name;
}

}  // namespace
}  // namespace vesk::desktop::bots
