#include "desktop/bots/conversations/message_preview.hpp"

#include <optional>

#include "core/files/text.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::bots {
namespace {

struct Fence {
  char mark = 0;
  size_t run = 0;
  std::string_view rest;
};

// A line that opens or closes a fenced block: at most three spaces, then three or more backticks
// or tildes, all the same.
std::optional<Fence> fence_of(std::string_view line) {
  size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  if (indent > 3 || indent == line.size()) return std::nullopt;
  const char mark = line[indent];
  if (mark != '`' && mark != '~') return std::nullopt;
  size_t end = indent;
  while (end < line.size() && line[end] == mark) ++end;
  if (end - indent < 3) return std::nullopt;
  return Fence{mark, end - indent, line.substr(end)};
}

constexpr size_t kPreviewLength = 160;

}  // namespace

std::string collapse_white_space(std::string_view text) {
  std::string collapsed;
  bool space = false;
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const std::optional<char32_t> c = core::text::next_code_point(text, pos);
    if (c && core::text::is_whitespace(*c)) {
      space = !collapsed.empty();
      continue;
    }
    if (space) collapsed += ' ';
    space = false;
    collapsed.append(text.substr(start, pos - start));
  }
  return collapsed;
}

std::string cut_with_ellipsis(std::string_view text, size_t most) {
  if (core::files::scalar_count(text) <= most) return std::string(text);
  return std::string(core::files::first_scalars(text, most)) + "…";
}

bool PreviewLineFilter::keep(std::string_view line) {
  const std::optional<Fence> fence = fence_of(line);
  if (!in_block_) {
    if (!fence) return true;
    const std::string_view info = core::text::trim(fence->rest);
    in_block_ = true;
    hidden_ = info == "vesk-ui" || info == "vesk-progress";
    fence_ = fence->mark;
    run_ = fence->run;
    return !hidden_;
  }
  const bool kept = !hidden_;
  if (fence && fence->mark == fence_ && fence->run >= run_ &&
      core::text::trim(fence->rest).empty()) {
    in_block_ = false;
  }
  return kept;
}

std::string preview_text(std::string_view text) {
  PreviewLineFilter filter;
  std::string kept;
  bool first = true;
  while (true) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (filter.keep(line)) {
      if (!first) kept += '\n';
      kept.append(line);
      first = false;
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return kept;
}

std::string preview_line(std::string_view text, bool has_image) {
  std::string line = collapse_white_space(preview_text(text));
  if (line.empty() && has_image) return "Image attachment";
  return cut_with_ellipsis(line, kPreviewLength);
}

}  // namespace vesk::desktop::bots
