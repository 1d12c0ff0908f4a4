#include "desktop/browser/page_snapshot.hpp"

#include <array>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json/json.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::browser {
namespace {
namespace json = core::json;

constexpr std::array<std::string_view, 16> kInteractive = {
    "button", "link",   "textbox",    "searchbox", "combobox",         "checkbox",
    "radio",  "switch", "tab",        "menuitem",  "menuitemcheckbox", "menuitemradio",
    "option", "slider", "spinbutton", "treeitem"};
constexpr std::array<std::string_view, 15> kStructural = {
    "RootWebArea",   "WebArea",   "generic",         "none",    "presentation",
    "InlineTextBox", "LineBreak", "paragraph",       "Section", "group",
    "list",          "listitem",  "DescriptionList", "term",    "definition"};
constexpr std::array<std::string_view, 4> kTextEntry = {"textbox", "searchbox", "combobox",
                                                        "spinbutton"};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view role) {
  for (const auto& r : set) {
    if (r == role) return true;
  }
  return false;
}

// The content of an accessibility value field: its string, or the JSON text of its number.
std::string ax_text(const json::Value* field) {
  if (field == nullptr) return {};
  const json::Value* content = field->get("value");
  if (content == nullptr) return {};
  if (content->is_string()) return content->as_string();
  if (content->is_number()) return json::to_string(*content);
  return {};
}

std::optional<int64_t> backend_id(const json::Value& node) {
  const json::Value* id = node.get("backendDOMNodeId");
  if (id == nullptr) return std::nullopt;
  if (id->kind() == json::Value::Kind::I64) return id->as_i64();
  if (id->kind() == json::Value::Kind::U64 &&
      id->as_u64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return static_cast<int64_t>(id->as_u64());
  }
  return std::nullopt;
}

// The bracketed text of one entry of a node's properties; empty when it shows nothing.
std::string property_text(const json::Value& property) {
  const json::Value* name = property.get("name");
  const json::Value* holder = property.get("value");
  if (name == nullptr || !name->is_string() || holder == nullptr) return {};
  const json::Value* value = holder->get("value");
  if (value == nullptr) return {};
  const std::string& n = name->as_string();
  if (n == "level") return value->is_number() ? "level=" + json::to_string(*value) : "";
  if (n == "focused" || n == "disabled" || n == "selected" || n == "required") {
    return value->is_bool() && value->as_bool() ? n : "";
  }
  if (n == "expanded") {
    if (!value->is_bool()) return {};
    return value->as_bool() ? "expanded=true" : "expanded=false";
  }
  if (n == "url") {
    return value->is_string() ? "href=" + squeeze_text(value->as_string(), kSnapshotUrlChars) : "";
  }
  if (n == "checked" || n == "pressed") {
    if (!value->is_string() || value->as_string() == "false") return {};
    return n + "=" + value->as_string();
  }
  return {};
}

struct Renderer {
  ElementRefs& refs;
  bool hide;
  std::unordered_map<std::string_view, const json::Value*> index;
  std::string out;
  bool cut = false;

  struct Step {
    const json::Value* node;
    std::size_t depth;
    bool parent_named;
  };

  // Depth first with a stack of its own, so a deep page cannot exhaust the thread's stack; a node
  // is rendered once at most, so a tree whose ids loop still ends.
  void render(const json::Value& root) {
    std::vector<Step> todo{{&root, 0, false}};
    std::unordered_set<const json::Value*> seen;
    while (!todo.empty() && !cut) {
      const Step step = todo.back();
      todo.pop_back();
      if (!seen.insert(step.node).second) continue;
      std::size_t child_depth = step.depth;
      bool child_named = step.parent_named;
      if (auto line = line_of(*step.node, step.parent_named)) {
        if (2 * step.depth + out.size() + line->first.size() > kSnapshotTreeBytes) {
          cut = true;
          break;
        }
        out.append(2 * step.depth, ' ');
        out += line->first;
        out += '\n';
        child_depth = step.depth + 1;
        child_named = line->second;
      }
      const json::Value* children = step.node->get("childIds");
      if (children == nullptr || !children->is_array()) continue;
      const auto& ids = children->as_array();
      for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        if (!it->is_string()) continue;
        const auto found = index.find(it->as_string());
        if (found != index.end()) todo.push_back({found->second, child_depth, child_named});
      }
    }
  }

  // The node's line and whether its name is not empty; nothing when the node has no line.
  std::optional<std::pair<std::string, bool>> line_of(const json::Value& node, bool parent_named) {
    const json::Value* ignored = node.get("ignored");
    if (ignored != nullptr && ignored->is_bool() && ignored->as_bool()) return std::nullopt;
    const std::string role = ax_text(node.get("role"));
    const std::string name = ax_text(node.get("name"));
    if (role == "StaticText") {
      if (parent_named || core::text::trim(name).empty()) return std::nullopt;
      return std::pair{"- text \"" + squeeze_text(name, kSnapshotNameChars) + "\"", true};
    }
    const bool interactive = in(kInteractive, role);
    if (role.empty() || in(kStructural, role) || (name.empty() && !interactive)) {
      return std::nullopt;
    }
    std::string line = "- " + role;
    const std::string label = name.empty() ? "" : squeeze_text(name, kSnapshotNameChars);
    if (!name.empty()) line += " \"" + label + "\"";
    if (interactive) {
      if (const auto id = backend_id(node)) {
        line += " [ref=" + ref_for_node(refs, *id) + "]";
        if (!name.empty()) refs.labels[*id] = label;
      }
    }
    if (const json::Value* properties = node.get("properties");
        properties != nullptr && properties->is_array()) {
      for (const auto& property : properties->as_array()) {
        const std::string text = property_text(property);
        if (!text.empty()) line += " [" + text + "]";
      }
    }
    const std::string value = ax_text(node.get("value"));
    if (!value.empty()) {
      if (hide && in(kTextEntry, role)) {
        line += " value=[hidden]";
      } else {
        line += " value=\"" + squeeze_text(value, kSnapshotNameChars) + "\"";
      }
    }
    return std::pair{std::move(line), !name.empty()};
  }
};

}  // namespace

std::string squeeze_text(std::string_view text, std::size_t max_chars) {
  std::string squeezed;
  bool blank = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto c = core::text::next_code_point(text, pos);
    if (c && core::text::is_whitespace(*c)) {
      blank = true;
      continue;
    }
    if (blank && !squeezed.empty()) squeezed += ' ';
    blank = false;
    squeezed.append(text.substr(start, pos - start));
  }
  return core::text::cut_chars(squeezed, max_chars);
}

std::string cut_snapshot(const core::json::Value& answer, ElementRefs& refs, bool hide) {
  const json::Value* nodes = answer.get("nodes");
  if (nodes == nullptr || !nodes->is_array()) return {};
  Renderer renderer{refs, hide, {}, {}, false};
  const json::Value* root = nullptr;
  for (const auto& node : nodes->as_array()) {
    if (const json::Value* id = node.get("nodeId"); id != nullptr && id->is_string()) {
      renderer.index[id->as_string()] = &node;
    }
    if (root == nullptr && node.get("parentId") == nullptr) root = &node;
  }
  if (root == nullptr) return {};
  renderer.render(*root);
  if (renderer.cut) {
    renderer.out += "(snapshot cut short: the page has more; scroll to see the rest)\n";
  }
  return std::move(renderer.out);
}

std::string snapshot_answer(const SnapshotHeader& header, const std::string& tree) {
  std::string answer = "Page: " + header.title + "\nURL: " + header.url + "\n";
  if (header.loading) answer += "(the page is still loading)\n";
  if (header.error) answer += "(the page failed to load: " + *header.error + ")\n";
  answer += "\n";
  answer += tree.empty() ? "(nothing to read yet)\n" : tree;
  return answer;
}

}  // namespace vesk::desktop::browser
