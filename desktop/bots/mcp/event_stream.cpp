#include "desktop/bots/mcp/event_stream.hpp"

#include "core/json/text.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/mcp/session.hpp"

namespace vesk::desktop::bots {

bool McpEventStream::feed(std::string_view bytes, const std::function<bool()>& before_line,
                          const std::function<bool(McpEvent&)>& on_event) {
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
    if (partial_.size() + take >= kMcpMessageLimit) throw McpError(kMcpUnsupported);
    partial_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (partial_.back() != '\n') continue;
    if (!before_line()) return false;
    std::string text = std::move(partial_);
    partial_.clear();
    if (!line(text, on_event)) return false;
  }
  return true;
}

bool McpEventStream::line(std::string_view text, const std::function<bool(McpEvent&)>& on_event) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                           text.back() == '\t')) {
    text.remove_suffix(1);
  }
  if (text.empty()) {
    McpEvent event = std::move(event_);
    event_ = McpEvent{};
    gathered_ = false;
    if (event.data.empty()) return true;
    return on_event(event);
  }
  if (text.starts_with("data:")) {
    text.remove_prefix(5);
    if (text.starts_with(' ')) text.remove_prefix(1);
    if (event_.data.size() + text.size() + 1 >= kMcpMessageLimit) throw McpError(kMcpOverLimit);
    if (gathered_) event_.data.push_back('\n');
    event_.data.append(text);
    gathered_ = true;
    return true;
  }
  if (named_events_ && text.starts_with("event:")) {
    text.remove_prefix(6);
    if (!core::json::text::valid_utf8(text)) throw McpError(kMcpUnsupported);
    event_.name = std::string(core::text::trim(text));
  }
  return true;
}

}  // namespace vesk::desktop::bots
