#include "desktop/browser/agent_tool.hpp"


namespace vesk::desktop::browser {

namespace json = core::json;

AgentToolError access_off() {
  return AgentToolError("the user turned the browser off for agents in Vesk's settings");
}
AgentToolError access_read_only() {
  return AgentToolError(
      "the browser is read-only for agents: it can open and read pages but not click, type or "
      "choose");
}
AgentToolError site_not_allowed(const std::string& host) {
  return AgentToolError(host +
                        " is not on the list of sites the user lets agents visit (Settings > "
                        "Browser)");
}
AgentToolError person_holds() {
  return AgentToolError(
      "the person is using this tab now; you cannot act on it until they give it back");
}
AgentToolError person_typed() {
  return AgentToolError(
      "the person typed in this tab: until you load it yourself, you get its structure without "
      "what they typed, and no picture, console or network");
}
AgentToolError no_such_ref(const std::string& ref) {
  return AgentToolError("no element has the ref " + ref + "; take a new snapshot");
}
AgentToolError element_gone() {
  return AgentToolError("that element is gone or has nothing to click; take a new snapshot");
}

namespace {
json::Value text_item(const std::string& text) {
  return json::Value(json::Object{{"type", json::Value("text")}, {"text", json::Value(text)}});
}
}  // namespace

json::Value tool_result(const ToolAnswer& answer) {
  json::Array content;
  for (const ToolContent& item : answer) {
    if (item.is_image()) {
      content.push_back(json::Value(json::Object{{"type", json::Value("image")},
                                                 {"data", json::Value(item.image_data)},
                                                 {"mimeType", json::Value(item.mime_type)}}));
    } else {
      content.push_back(text_item(item.text));
    }
  }
  return json::Value(
      json::Object{{"content", json::Value(std::move(content))}, {"isError", json::Value(false)}});
}

json::Value tool_failure(const std::string& text) {
  return json::Value(json::Object{{"content", json::Value(json::Array{text_item(text)})},
                                  {"isError", json::Value(true)}});
}

}  // namespace vesk::desktop::browser
