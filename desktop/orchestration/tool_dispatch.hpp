// The orchestration dispatcher: reads and checks the arguments of the 23 `vesk_` tools in their
// fixed order, runs the tool on the service, and answers a tool result whose text is the compact
// JSON answer or the failure's text.
#pragma once

#include <string>

#include "core/json/value.hpp"
#include "desktop/orchestration/orchestration_service.hpp"

namespace vesk::desktop::orchestration {

// {"content": [{"type": "text", "text": text}], "isError": is_error}.
json::Value tool_result_json(const std::string& text, bool is_error);

// The tool's answer text; throws OrchestrationError or ArgumentError with the failure's text.
std::string dispatch_orchestration_tool(OrchestrationService& service, const std::string& caller,
                                        const std::string& tool, const json::Value& arguments);

// Never throws: a failure is a tool result with isError true.
json::Value run_orchestration_tool(OrchestrationService& service, const std::string& caller,
                                   const std::string& tool, const json::Value& arguments);

// A failure of reading the arguments: its message is the whole answer.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vesk::desktop::orchestration
