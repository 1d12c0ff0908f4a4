// What the agent browser tools do on a page: read it as a snapshot, turn a ref into its element,
// scroll to it and find its centre, click and press keys as a person would (through the host's
// input messages), run a script function on an element, and check that the page is on a site
// agents may visit. Failures are AgentToolError, or the service's BrowserError as it comes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/json/value.hpp"
#include "desktop/browser/agent_tool.hpp"
#include "desktop/browser/key_names.hpp"

namespace vesk::desktop::browser {

inline constexpr std::chrono::seconds kAgentCallLimit{10};

struct PagePoint {
  int32_t x = 0, y = 0;
  bool operator==(const PagePoint&) const = default;
};

// One DevTools call on the context's page within the agents' limit.
core::json::Value agent_cdp_call(const BrowserToolContext& context, const std::string& method,
                                 core::json::Value params);

// The page as text, with its interactive elements' refs; refused while it is closed to agents.
std::string snapshot_page(const BrowserToolContext& context);

// The page's current address passes the site list, else the refusal naming its host.
void check_page_site(const BrowserToolContext& context);
// The same after an action; a page that left the allowed sites is first sent to about:blank.
void guard_allowed_site(const BrowserToolContext& context);

// The argument's text; "KEY is required and must be text" without it.
std::string required_text_arg(const core::json::Value& arguments, const std::string& key);

int64_t node_for_ref(ElementRefs& refs, const std::string& ref);
// Scrolls the element into view; its content quad's centre, or ElementGone.
PagePoint scroll_to_element(const BrowserToolContext& context, int64_t node);
// Move, press and release of the left button with `clicks`, paced as a hand would.
void click_at(const BrowserToolContext& context, PagePoint point, uint8_t clicks);
void press_key(const BrowserToolContext& context, const KeyPress& key);
// Runs `declaration` with the element as `this`; its returned value (null when none).
core::json::Value call_on_element(const BrowserToolContext& context, int64_t node,
                                  const std::string& declaration, core::json::Array arguments);

}  // namespace vesk::desktop::browser
