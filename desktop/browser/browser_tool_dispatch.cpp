#include "desktop/browser/browser_tool_dispatch.hpp"

#include <algorithm>
#include <optional>
#include <thread>

#include "core/json/json.hpp"
#include "desktop/browser/browser_service.hpp"
#include "desktop/browser/element_actions.hpp"
#include "desktop/browser/page_address.hpp"
#include "desktop/browser/page_log.hpp"
#include "desktop/config/agent_sites.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::browser {

namespace json = core::json;
namespace command = browser_protocol::command;
using core::agents::BrowserToolKind;
using namespace std::chrono_literals;

namespace {

constexpr auto kLoadWait = 20s;
constexpr size_t kReportEntries = 100;

const char* const kSelectText =
    "function() { if (typeof this.select === 'function') { this.select(); } else if "
    "(this.isContentEditable) { const range = document.createRange(); "
    "range.selectNodeContents(this); const selection = getSelection(); "
    "selection.removeAllRanges(); selection.addRange(range); } }";
const char* const kSelectOption =
    "function(wanted) { const option = [...this.options].find((o) => o.value === wanted || "
    "o.text.trim() === wanted); if (!option) return null; this.value = option.value; "
    "this.dispatchEvent(new Event('input', { bubbles: true })); this.dispatchEvent(new "
    "Event('change', { bubbles: true })); return option.text.trim(); }";

// An argument of another JSON type than the one asked for counts as absent.
const json::Value* member(const json::Value& arguments, const char* key) {
  return arguments.is_object() ? arguments.get(key) : nullptr;
}
std::optional<std::string> text_arg(const json::Value& arguments, const char* key) {
  const json::Value* value = member(arguments, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->as_string();
}
std::optional<bool> bool_arg(const json::Value& arguments, const char* key) {
  const json::Value* value = member(arguments, key);
  if (value == nullptr || value->kind() != json::Value::Kind::Bool) return std::nullopt;
  return value->as_bool();
}
std::optional<uint64_t> unsigned_arg(const json::Value& arguments, const char* key) {
  const json::Value* value = member(arguments, key);
  if (value == nullptr || value->kind() != json::Value::Kind::U64) return std::nullopt;
  return value->as_u64();
}

// 600 unless a whole number is given: a positive one capped at 20000, a negative one 0.
int64_t scroll_amount(const json::Value& arguments) {
  const json::Value* value = member(arguments, "amount");
  if (value == nullptr) return 600;
  if (value->kind() == json::Value::Kind::U64) {
    return static_cast<int64_t>(std::min<uint64_t>(value->as_u64(), 20000));
  }
  if (value->kind() == json::Value::Kind::I64) return std::max<int64_t>(0, value->as_i64());
  return 600;
}

json::Value evaluate(const BrowserToolContext& context, const std::string& expression,
                     bool by_value) {
  json::Object params{{"expression", json::Value(expression)}};
  if (by_value) params.set("returnByValue", json::Value(true));
  return agent_cdp_call(context, "Runtime.evaluate", json::Value(std::move(params)));
}

// Runs `action`, then waits for a load it began to end.
template <class Action>
void with_load_wait(const BrowserToolContext& context, Action action) {
  const uint32_t since = context.service->load_count(context.page);
  action();
  context.service->wait_for_load(context.page, since, kLoadWait);
}

ToolAnswer text_answer(std::string text) {
  return {ToolContent::of_text(std::move(text))};
}

// What fails once the action took place still tells the agent the action's own answer first.
template <class Steps>
void after_action(const std::string& done, Steps steps) {
  try {
    steps();
  } catch (const std::runtime_error& e) {
    throw AgentToolError(done + " " + ipc::error_message(e));
  }
}

ToolAnswer navigate(const BrowserToolContext& context, const json::Value& arguments) {
  const std::string url = required_text_arg(arguments, "url");
  const auto address = normalize_address(url);
  if (!address) throw BrowserError::bad_address();
  if (!config::site_allowed(*address, context.settings->allowed_sites())) {
    throw site_not_allowed(config::url_host(*address));
  }
  auto mark = context.service->mark_agent_load(context.page);
  with_load_wait(context, [&] {
    context.service->send_page_command(context.page, command::Navigate{*address});
  });
  guard_allowed_site(context);
  return text_answer(snapshot_page(context));
}

ToolAnswer history(const BrowserToolContext& context, const json::Value& arguments) {
  check_page_site(context);
  const std::string direction = required_text_arg(arguments, "direction");
  browser_protocol::PageCommand step;
  if (direction == "back") {
    step = command::Back{};
  } else if (direction == "forward") {
    step = command::Forward{};
  } else if (direction == "reload") {
    step = command::Reload{false};
  } else {
    throw AgentToolError("direction must be back, forward or reload, not " + direction);
  }
  with_load_wait(context, [&] { context.service->send_page_command(context.page, step); });
  guard_allowed_site(context);
  return text_answer(snapshot_page(context));
}

ToolAnswer click(const BrowserToolContext& context, const json::Value& arguments) {
  BrowserService& service = *context.service;
  check_page_site(context);
  const std::string ref = required_text_arg(arguments, "ref");
  const int64_t node = node_for_ref(*context.refs, ref);
  const PagePoint centre = scroll_to_element(context, node);
  const BrowserState before = service.view_state(context.page);
  with_load_wait(context, [&] {
    service.send_page_command(context.page, command::Focus{true});
    service.pointer_move(context.page, centre.x, centre.y);
    service.pointer_typing(context.page, false);
    service.pointer_click(context.page);
    click_at(context, centre, 1);
    if (bool_arg(arguments, "double").value_or(false)) click_at(context, centre, 2);
  });
  std::string answer = "Clicked " + ref + ".";
  after_action(answer, [&] {
    guard_allowed_site(context);
    const BrowserState after = service.view_state(context.page);
    if (after.url != before.url || after.title != before.title) {
      answer += " The page changed:\n\n" + snapshot_page(context);
    }
  });
  return text_answer(std::move(answer));
}

ToolAnswer type(const BrowserToolContext& context, const json::Value& arguments) {
  BrowserService& service = *context.service;
  check_page_site(context);
  const std::string text = required_text_arg(arguments, "text");
  const auto ref = text_arg(arguments, "ref");
  service.send_page_command(context.page, command::Focus{true});
  if (ref) {
    const int64_t node = node_for_ref(*context.refs, *ref);
    try {
      const PagePoint centre = scroll_to_element(context, node);
      service.pointer_move(context.page, centre.x, centre.y);
      service.pointer_typing(context.page, true);
    } catch (const AgentToolError&) {
    }
    try {
      agent_cdp_call(
          context, "DOM.focus",
          json::Value(json::Object{{"backendNodeId", json::Value(static_cast<long long>(node))}}));
    } catch (const BrowserError&) {
      throw element_gone();
    }
    if (bool_arg(arguments, "clear").value_or(true)) {
      call_on_element(context, node, kSelectText, {});
    }
  }
  service.send_page_command(context.page, command::Text{text});
  if (bool_arg(arguments, "submit").value_or(false)) {
    const auto enter = key_name_table("Enter");
    if (!enter) throw AgentToolError(std::string(kKeyNotKnown));
    press_key(context, *enter);
  }
  std::this_thread::sleep_for(80ms);
  return text_answer("Typed.");
}

ToolAnswer press_key_tool(const BrowserToolContext& context, const json::Value& arguments) {
  check_page_site(context);
  const std::string key = required_text_arg(arguments, "key");
  const auto press = key_name_table(key);
  if (!press) throw AgentToolError(unknown_key_text(key));
  context.service->send_page_command(context.page, command::Focus{true});
  with_load_wait(context, [&] { press_key(context, *press); });
  const std::string answer = "Pressed " + key + ".";
  after_action(answer, [&] { guard_allowed_site(context); });
  return text_answer(answer);
}

ToolAnswer scroll(const BrowserToolContext& context, const json::Value& arguments) {
  BrowserService& service = *context.service;
  check_page_site(context);
  if (const auto ref = text_arg(arguments, "ref")) {
    const int64_t node = node_for_ref(*context.refs, *ref);
    try {
      agent_cdp_call(
          context, "DOM.scrollIntoViewIfNeeded",
          json::Value(json::Object{{"backendNodeId", json::Value(static_cast<long long>(node))}}));
    } catch (const BrowserError&) {
      throw element_gone();
    }
  } else {
    const int64_t amount = scroll_amount(arguments);
    const std::string direction = text_arg(arguments, "direction").value_or("down");
    int64_t x = 0, y = 0;
    if (direction == "down") {
      y = amount;
    } else if (direction == "up") {
      y = -amount;
    } else if (direction == "left") {
      x = -amount;
    } else if (direction == "right") {
      x = amount;
    } else {
      throw AgentToolError("direction must be down, up, left or right, not " + direction);
    }
    service.pointer_typing(context.page, false);
    service.pointer_scroll(context.page, 0, 0, y < 0 ? -70 : 70,
                           std::chrono::duration_cast<PointerClock::duration>(700ms));
    evaluate(context, "window.scrollBy(" + std::to_string(x) + ", " + std::to_string(y) + ")",
             false);
  }
  std::this_thread::sleep_for(120ms);
  const json::Value answer =
      evaluate(context,
               "JSON.stringify({ y: Math.round(scrollY), max: Math.max(0, "
               "Math.round(document.documentElement.scrollHeight - innerHeight)) })",
               true);
  json::Value position;
  const json::Value* result = answer.get("result");
  const json::Value* value = result ? result->get("value") : nullptr;
  if (value && value->is_string()) {
    try {
      position = json::parse(value->as_string());
    } catch (const json::Error&) {
    }
  }
  const auto part = [&](const char* key) {
    const json::Value* found = position.is_object() ? position.get(key) : nullptr;
    return found ? json::to_string(*found) : std::string("null");
  };
  return text_answer("Scrolled. The page is at " + part("y") + " of " + part("max") + " pixels.");
}

ToolAnswer wait(const BrowserToolContext& context, const json::Value& arguments) {
  check_page_site(context);
  if (const auto text = text_arg(arguments, "text")) {
    const uint64_t limit =
        std::min<uint64_t>(unsigned_arg(arguments, "timeoutMs").value_or(10000), 30000);
    const std::string expression = "document.body ? document.body.innerText.includes(" +
                                   json::to_string(json::Value(*text)) + ") : false";
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      const json::Value answer = evaluate(context, expression, true);
      const json::Value* result = answer.get("result");
      const json::Value* value = result ? result->get("value") : nullptr;
      if (value && *value == json::Value(true)) return text_answer("The text appeared: " + *text);
      if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(limit)) {
        throw AgentToolError("the text did not appear within " + std::to_string(limit) +
                             " ms: " + *text);
      }
      std::this_thread::sleep_for(250ms);
    }
  }
  // A crash ends either wait at once, as it ends every call that waits on the page.
  if (const auto ms = unsigned_arg(arguments, "ms")) {
    context.service->pause_unless_crashed(
        context.page, std::chrono::milliseconds(std::min<uint64_t>(*ms, 10000)));
    return text_answer("Waited.");
  }
  context.service->wait_until_idle(context.page, kLoadWait);
  if (context.service->is_crashed(context.page)) throw BrowserError::page_crashed();
  return text_answer("The page is idle.");
}

ToolAnswer screenshot(const BrowserToolContext& context) {
  check_page_site(context);
  if (context.service->is_closed_to_agents(context.page)) throw person_typed();
  const json::Value answer = agent_cdp_call(
      context, "Page.captureScreenshot", json::Value(json::Object{{"format", json::Value("png")}}));
  const json::Value* data = answer.get("data");
  if (data == nullptr || !data->is_string()) throw AgentToolError("the page returned no picture");
  const BrowserState state = context.service->view_state(context.page);
  return {ToolContent::of_text(state.title + " (" + state.url + ")"),
          ToolContent::image(data->as_string(), "image/png")};
}

ToolAnswer select_option(const BrowserToolContext& context, const json::Value& arguments) {
  BrowserService& service = *context.service;
  check_page_site(context);
  const std::string ref = required_text_arg(arguments, "ref");
  const int64_t node = node_for_ref(*context.refs, ref);
  const std::string value = required_text_arg(arguments, "value");
  try {
    const PagePoint centre = scroll_to_element(context, node);
    service.pointer_move(context.page, centre.x, centre.y);
    service.pointer_typing(context.page, false);
    service.pointer_click(context.page);
  } catch (const AgentToolError&) {
  }
  const json::Value chosen =
      call_on_element(context, node, kSelectOption,
                      json::Array{json::Value(json::Object{{"value", json::Value(value)}})});
  if (!chosen.is_string()) throw AgentToolError("no option has the value or text " + value);
  return text_answer("Chose " + chosen.as_string() + ".");
}

ToolAnswer console(const BrowserToolContext& context, const json::Value& arguments) {
  check_page_site(context);
  if (context.service->is_closed_to_agents(context.page)) throw person_typed();
  const std::string level = text_arg(arguments, "level").value_or("warning");
  ConsoleLevel minimum = ConsoleLevel::Warning;
  if (level == "all") {
    minimum = ConsoleLevel::Debug;
  } else if (level == "error") {
    minimum = ConsoleLevel::Error;
  } else if (level != "warning") {
    throw AgentToolError("level must be error, warning or all, not " + level);
  }
  return text_answer(
      console_report(*context.service->page_log_for(context.page), minimum, kReportEntries));
}

ToolAnswer network(const BrowserToolContext& context, const json::Value& arguments) {
  check_page_site(context);
  if (context.service->is_closed_to_agents(context.page)) throw person_typed();
  return text_answer(network_report(*context.service->page_log_for(context.page),
                                    bool_arg(arguments, "all").value_or(false), kReportEntries));
}

}  // namespace

ToolAnswer dispatch_browser_tool(const BrowserToolContext& context, BrowserToolKind tool,
                                 const json::Value& arguments) {
  switch (tool) {
    case BrowserToolKind::Snapshot:
      check_page_site(context);
      return text_answer(snapshot_page(context));
    case BrowserToolKind::Navigate:
      return navigate(context, arguments);
    case BrowserToolKind::History:
      return history(context, arguments);
    case BrowserToolKind::Click:
      return click(context, arguments);
    case BrowserToolKind::Type:
      return type(context, arguments);
    case BrowserToolKind::PressKey:
      return press_key_tool(context, arguments);
    case BrowserToolKind::Scroll:
      return scroll(context, arguments);
    case BrowserToolKind::Wait:
      return wait(context, arguments);
    case BrowserToolKind::Screenshot:
      return screenshot(context);
    case BrowserToolKind::SelectOption:
      return select_option(context, arguments);
    case BrowserToolKind::Console:
      return console(context, arguments);
    case BrowserToolKind::Network:
      return network(context, arguments);
  }
  throw AgentToolError("unknown tool");
}

}  // namespace vesk::desktop::browser
