// Plain-text previews of a bot's messages. A bot writes interface blocks into its answers (fenced
// code blocks whose info string is "vesk-ui" or "vesk-progress"); a preview leaves them out, fence
// lines included, and keeps every other line, other code blocks with their fences too.
#pragma once

#include <string>
#include <string_view>

namespace vesk::desktop::bots {

// Decides line by line, in order, whether a line of a message stays in its preview.
class PreviewLineFilter {
 public:
  bool keep(std::string_view line);

 private:
  bool in_block_ = false;
  bool hidden_ = false;
  char fence_ = 0;
  size_t run_ = 0;
};

// The text's white-space runs made one space, none left at either end.
std::string collapse_white_space(std::string_view text);
// The text when it has at most `most` characters, else its first `most` as they are (a space at
// their end too) and "…" after them.
std::string cut_with_ellipsis(std::string_view text, size_t most);

// The message text without its interface blocks; lines end at line feeds (a carriage return
// before one is dropped) and are joined again with line feeds.
std::string preview_text(std::string_view text);

// The one-line preview of a message: its preview text collapsed and cut to 160 characters;
// "Image attachment" when that leaves nothing and the message carries an image.
std::string preview_line(std::string_view text, bool has_image);

}  // namespace vesk::desktop::bots
