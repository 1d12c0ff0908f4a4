// Reading an MCP event stream: lines up to a line feed, "data:" lines gathered into one event's
// data, an empty line ending the event. The legacy transport also reads "event:" names; everything
// else (comments, ids, retry fields) is ignored. An event without data is skipped.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vesk::desktop::bots {

struct McpEvent {
  std::string name;  // empty unless the stream names its events
  std::string data;
};

class McpEventStream {
 public:
  explicit McpEventStream(bool named_events) : named_events_(named_events) {}

  // Before each complete line `before_line` is asked whether to go on; each complete event goes to
  // `on_event`, which answers whether to go on. False when either stopped the reading. Throws
  // McpError for a line or an event's data of 1 MiB or more, or an event name that is not UTF-8.
  bool feed(std::string_view bytes, const std::function<bool()>& before_line,
            const std::function<bool(McpEvent&)>& on_event);

 private:
  bool line(std::string_view text, const std::function<bool(McpEvent&)>& on_event);

  bool named_events_;
  std::string partial_;
  McpEvent event_;
  bool gathered_ = false;  // a data line came since the last event ended
};

}  // namespace vesk::desktop::bots
