#include "core/agents/browser_tools.hpp"

#include <utility>

namespace vesk::core::agents {
namespace {

using json::Array;
using json::Object;
using json::Value;

struct BrowserToolText {
  std::string_view name;
  bool read_only;
  std::string_view description;
};

// Indexed by the kind.
constexpr BrowserToolText kTexts[] = {
    {"browser_snapshot", true,
     "Read the current page as text: headings, text, and the elements you can act on, each with a "
     "ref. Call this to see the page before acting."},
    {"browser_navigate", true,
     "Open a web address (http or https) and return a snapshot of the page. A bare host such as "
     "example.com is opened over https."},
    {"browser_history", true,
     "Go back, go forward or reload the current page, and return a snapshot."},
    {"browser_click", false,
     "Click an element by its ref from the latest snapshot. Scrolls it into view first. If the "
     "click opens another page, the new snapshot comes back with the result."},
    {"browser_type", false,
     "Type text. With a ref, focuses that field first and replaces what it holds unless clear is "
     "false. Set submit to press Enter afterwards."},
    {"browser_press_key", false,
     "Press a key or a combination on the page, such as Enter, Tab, Escape, ArrowDown, PageDown or "
     "Shift+Tab."},
    {"browser_scroll", true,
     "Scroll the page, or bring an element into view. Returns how far down the page you are."},
    {"browser_wait", true,
     "Wait for a number of milliseconds, or until some text appears on the page. With neither, "
     "waits for the page to finish loading."},
    {"browser_screenshot", true,
     "Take a picture of what the page shows right now, the same pixels the user sees."},
    {"browser_select_option", false,
     "Choose an option in a select element by its value or its visible label."},
    {"browser_console", true,
     "Read what the page wrote to its console since it loaded: errors, warnings and logs, with "
     "where in the code they came from. Uncaught exceptions are included. Use it to find out why a "
     "page misbehaves."},
    {"browser_network", true,
     "List the requests the page made since it loaded. By default only the ones that failed (a "
     "network error, or a status of 400 and up), with a count of the rest."},
};
static_assert(std::size(kTexts) == kBrowserToolKinds.size());

const BrowserToolText& text_of(BrowserToolKind kind) {
  return kTexts[static_cast<size_t>(kind)];
}

Value typed(std::string_view type) {
  return Object{{"type", type}};
}

Value described(std::string_view type, std::string_view description) {
  return Object{{"type", type}, {"description", description}};
}

Value enumerated(std::initializer_list<std::string_view> values) {
  Array out;
  for (auto v : values) out.emplace_back(v);
  return out;
}

// The shared schema of an element reference.
Value ref_field() {
  return described("string", "The ref of an element, from browser_snapshot.");
}

Value schema(Object properties, std::initializer_list<std::string_view> required = {}) {
  Object out{{"type", "object"}, {"properties", std::move(properties)}};
  if (required.size() != 0) out.append_new("required", enumerated(required));
  return out;
}

}  // namespace

std::string_view browser_tool_name(BrowserToolKind kind) {
  return text_of(kind).name;
}

bool browser_tool_is_read_only(BrowserToolKind kind) {
  return text_of(kind).read_only;
}

std::optional<BrowserToolKind> browser_tool_kind_from_name(std::string_view name) {
  for (BrowserToolKind kind : kBrowserToolKinds) {
    if (text_of(kind).name == name) return kind;
  }
  return std::nullopt;
}

json::Value browser_tool_input_schema(BrowserToolKind kind) {
  switch (kind) {
    case BrowserToolKind::Snapshot:
    case BrowserToolKind::Screenshot:
      return schema({});
    case BrowserToolKind::Navigate:
      return schema({{"url", described("string", "The address to open.")}}, {"url"});
    case BrowserToolKind::History:
      return schema({{"direction", Object{{"type", "string"},
                                          {"enum", enumerated({"back", "forward", "reload"})}}}},
                    {"direction"});
    case BrowserToolKind::Click:
      return schema({{"ref", ref_field()}, {"double", described("boolean", "Double-click.")}},
                    {"ref"});
    case BrowserToolKind::Type:
      return schema(
          {{"text", typed("string")},
           {"ref", ref_field()},
           {"clear", described("boolean",
                               "Replace the field's current text. Defaults to true when a ref is "
                               "given.")},
           {"submit", described("boolean", "Press Enter after typing.")}},
          {"text"});
    case BrowserToolKind::PressKey:
      return schema({{"key", typed("string")}}, {"key"});
    case BrowserToolKind::Scroll:
      return schema({{"direction", Object{{"type", "string"},
                                          {"enum", enumerated({"down", "up", "left", "right"})},
                                          {"description", "Defaults to down."}}},
                     {"amount", described("integer", "Pixels. Defaults to 600.")},
                     {"ref", ref_field()}});
    case BrowserToolKind::Wait:
      return schema(
          {{"ms", described("integer", "Milliseconds to wait, at most 10000.")},
           {"text", described("string", "Wait until this text is on the page.")},
           {"timeoutMs", described("integer",
                                   "Give up on the text after this long. Defaults to 10000, at "
                                   "most 30000.")}});
    case BrowserToolKind::SelectOption:
      return schema({{"ref", ref_field()},
                     {"value", described("string", "The option's value or its visible text.")}},
                    {"ref", "value"});
    case BrowserToolKind::Console:
      return schema({{"level", Object{{"type", "string"},
                                      {"enum", enumerated({"error", "warning", "all"})},
                                      {"description",
                                       "The lowest level to show. Defaults to warning, which shows "
                                       "warnings and errors."}}}});
    case BrowserToolKind::Network:
      return schema(
          {{"all", described("boolean", "List every request, not only the failed ones.")}});
  }
  return schema({});
}

json::Value browser_tool_definition(BrowserToolKind kind) {
  const BrowserToolText& text = text_of(kind);
  return Object{{"name", text.name},
                {"description", text.description},
                {"inputSchema", browser_tool_input_schema(kind)},
                {"annotations", Object{{"readOnlyHint", text.read_only}, {"openWorldHint", true}}}};
}

json::Array browser_tool_list() {
  Array out;
  for (BrowserToolKind kind : kBrowserToolKinds) out.push_back(browser_tool_definition(kind));
  return out;
}

}  // namespace vesk::core::agents
