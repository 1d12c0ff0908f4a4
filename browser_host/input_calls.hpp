// The person's input as DevTools calls: mouse and keys through Input.dispatch*, typed characters
// through Input.insertText, editing commands as key presses that carry the command.
#pragma once

#include <string>
#include <vector>

#include "browser_protocol/messages.hpp"
#include "core/json/json.hpp"

namespace vesk::browser_host {

struct CdpCall {
  std::string method;
  core::json::Value params;
};

// The calls for one input command; empty for commands that are no input.
std::vector<CdpCall> input_calls(const browser_protocol::PageCommand& command);

}  // namespace vesk::browser_host
