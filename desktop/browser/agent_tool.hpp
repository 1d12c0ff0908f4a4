// What one agent browser tool call runs with and answers: the settings it reads, where its
// activity is announced, the page's refs, the items of its answer and the failures whose texts
// the agent reads.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/error/whole_text.hpp"
#include "core/json/value.hpp"
#include "desktop/browser/element_refs.hpp"
#include "desktop/config/agent_browser_access.hpp"

namespace vesk::desktop::browser {

class BrowserService;

// The user's settings for agents in the browser, read anew at each call.
class AgentBrowserSettings {
 public:
  virtual ~AgentBrowserSettings() = default;
  virtual config::AgentBrowserAccess agent_access() = 0;
  virtual std::vector<std::string> allowed_sites() = 0;
};

// Where an agent's browser activity is announced to the person.
class BrowserActivitySink {
 public:
  virtual ~BrowserActivitySink() = default;
  virtual void report_activity(const std::string& agent, uint32_t page, const std::string& tool,
                               const std::string& summary) = 0;
};

// One item of a tool's answer: text, or an image as Base64 with its MIME type.
struct ToolContent {
  std::string text;
  std::string image_data;  // set for an image
  std::string mime_type;
  static ToolContent of_text(std::string text) { return {std::move(text), {}, {}}; }
  static ToolContent image(std::string data, std::string mime) {
    return {{}, std::move(data), std::move(mime)};
  }
  bool is_image() const { return !mime_type.empty(); }
};
using ToolAnswer = std::vector<ToolContent>;

// The failure of one call; its text is what the agent reads, kept whole: it may quote the page
// or the agent, and `what()` stops at a NUL.
class AgentToolError : public std::runtime_error, public core::WholeTextError {
 public:
  explicit AgentToolError(std::string message)
      : std::runtime_error(message), WholeTextError(std::move(message)) {}
};

// The refusals, each a sentence for the agent.
AgentToolError access_off();
AgentToolError access_read_only();
AgentToolError site_not_allowed(const std::string& host);
AgentToolError person_holds();
AgentToolError person_typed();
AgentToolError no_such_ref(const std::string& ref);
AgentToolError element_gone();

struct BrowserToolContext {
  std::shared_ptr<BrowserService> service;
  std::shared_ptr<AgentBrowserSettings> settings;
  std::shared_ptr<BrowserActivitySink> activity;
  std::shared_ptr<ElementRefs> refs;
  uint32_t page = 0;
};

// {"content": [...], "isError": false}
core::json::Value tool_result(const ToolAnswer& answer);
// {"content": [one text item], "isError": true}
core::json::Value tool_failure(const std::string& text);

}  // namespace vesk::desktop::browser
