#include "desktop/browser/element_actions.hpp"

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "core/url/url.hpp"
#include "desktop/browser/browser_service.hpp"
#include "desktop/browser/page_snapshot.hpp"
#include "desktop/config/agent_sites.hpp"

namespace vesk::desktop::browser {

namespace json = core::json;
namespace command = browser_protocol::command;
using namespace std::chrono_literals;

namespace {

json::Value node_params(int64_t node) {
  return json::Value(json::Object{{"backendNodeId", json::Value(static_cast<long long>(node))}});
}

int32_t saturate(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (rounded <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

// The address without its query and fragment, or empty when it is no URL.
std::string without_query(const std::string& address) {
  auto url = core::url::parse_url(address);
  if (!url) return "";
  url->query.reset();
  url->fragment.reset();
  return url->href();
}

}  // namespace

json::Value agent_cdp_call(const BrowserToolContext& context, const std::string& method,
                           json::Value params) {
  return context.service->cdp_call(context.page, method, std::move(params), kAgentCallLimit);
}

std::string snapshot_page(const BrowserToolContext& context) {
  BrowserService& service = *context.service;
  if (service.is_closed_to_agents(context.page)) throw person_typed();
  const json::Value tree =
      agent_cdp_call(context, "Accessibility.getFullAXTree", json::Value(json::Object{}));
  const BrowserState state = service.view_state(context.page);
  const bool hide = service.is_closed_to_agents(context.page);
  std::string text;
  {
    std::lock_guard guard(context.refs->mutex);
    text = cut_snapshot(tree, *context.refs, hide);
  }
  SnapshotHeader header{state.title, hide ? without_query(state.url) : state.url, state.loading,
                        state.error};
  return snapshot_answer(header, text);
}

void check_page_site(const BrowserToolContext& context) {
  const std::string url = context.service->view_state(context.page).url;
  if (!config::site_allowed(url, context.settings->allowed_sites())) {
    throw site_not_allowed(config::url_host(url));
  }
}

void guard_allowed_site(const BrowserToolContext& context) {
  const std::string url = context.service->view_state(context.page).url;
  if (config::site_allowed(url, context.settings->allowed_sites())) return;
  try {
    context.service->send_page_command(context.page, command::Navigate{"about:blank"});
  } catch (const BrowserError&) {
  }
  throw site_not_allowed(config::url_host(url));
}

std::string required_text_arg(const json::Value& arguments, const std::string& key) {
  const json::Value* value = arguments.is_object() ? arguments.get(key) : nullptr;
  if (value == nullptr || !value->is_string()) {
    throw AgentToolError(key + " is required and must be text");
  }
  return value->as_string();
}

int64_t node_for_ref(ElementRefs& refs, const std::string& ref) {
  std::lock_guard guard(refs.mutex);
  const auto node = resolve_ref(refs, ref);
  if (!node) throw no_such_ref(ref);
  return *node;
}

PagePoint scroll_to_element(const BrowserToolContext& context, int64_t node) {
  json::Value model;
  try {
    agent_cdp_call(context, "DOM.scrollIntoViewIfNeeded", node_params(node));
    model = agent_cdp_call(context, "DOM.getBoxModel", node_params(node));
  } catch (const BrowserError&) {
    throw element_gone();
  }
  const json::Value* box = model.get("model");
  const json::Value* content = box ? box->get("content") : nullptr;
  const json::Value* width = box ? box->get("width") : nullptr;
  if (content == nullptr || !content->is_array() || width == nullptr || !width->is_number() ||
      !(width->number_as_f64() > 0)) {
    throw element_gone();
  }
  std::vector<double> corners;
  for (const json::Value& number : content->as_array()) {
    if (number.is_number()) corners.push_back(number.number_as_f64());
  }
  if (corners.size() != 8) throw element_gone();
  return {saturate((corners[0] + corners[2] + corners[4] + corners[6]) / 4),
          saturate((corners[1] + corners[3] + corners[5] + corners[7]) / 4)};
}

void click_at(const BrowserToolContext& context, PagePoint point, uint8_t clicks) {
  BrowserService& service = *context.service;
  service.send_page_command(context.page, command::MouseMove{point.x, point.y, 0, false});
  std::this_thread::sleep_for(40ms);
  for (bool pressed : {true, false}) {
    service.send_page_command(
        context.page, command::MouseClick{point.x, point.y, browser_protocol::MouseButton::Left,
                                          pressed, clicks, 0});
  }
  std::this_thread::sleep_for(60ms);
}

void press_key(const BrowserToolContext& context, const KeyPress& key) {
  constexpr uint32_t kControl = 4, kCommand = 128;
  const uint16_t character = (key.modifiers & (kControl | kCommand)) != 0 ? 0 : key.character;
  const auto code = static_cast<int32_t>(key.code);
  context.service->send_page_command(
      context.page,
      command::Key{browser_protocol::KeyKind::Down, code, code, key.modifiers, character});
  context.service->send_page_command(
      context.page, command::Key{browser_protocol::KeyKind::Up, code, code, key.modifiers, 0});
  std::this_thread::sleep_for(60ms);
}

json::Value call_on_element(const BrowserToolContext& context, int64_t node,
                            const std::string& declaration, json::Array arguments) {
  std::string object_id;
  try {
    const json::Value resolved = agent_cdp_call(context, "DOM.resolveNode", node_params(node));
    const json::Value* object = resolved.get("object");
    const json::Value* id = object ? object->get("objectId") : nullptr;
    if (id == nullptr || !id->is_string()) throw element_gone();
    object_id = id->as_string();
  } catch (const BrowserError&) {
    throw element_gone();
  }
  const json::Value answer =
      agent_cdp_call(context, "Runtime.callFunctionOn",
                     json::Value(json::Object{{"objectId", json::Value(object_id)},
                                              {"functionDeclaration", json::Value(declaration)},
                                              {"arguments", json::Value(std::move(arguments))},
                                              {"returnByValue", json::Value(true)},
                                              {"silent", json::Value(true)}}));
  if (const json::Value* details = answer.get("exceptionDetails")) {
    const json::Value* exception = details->get("exception");
    const json::Value* description = exception ? exception->get("description") : nullptr;
    if (description && description->is_string()) throw AgentToolError(description->as_string());
    const json::Value* text = details->get("text");
    if (text && text->is_string()) throw AgentToolError(text->as_string());
    throw AgentToolError("the page raised an error");
  }
  const json::Value* result = answer.get("result");
  const json::Value* value = result ? result->get("value") : nullptr;
  return value ? *value : json::Value();
}

}  // namespace vesk::desktop::browser
