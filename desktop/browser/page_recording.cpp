#include "desktop/browser/page_recording.hpp"

#include <array>
#include <utility>

#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"
#include "core/url/url.hpp"

namespace vesk::desktop::browser {

namespace command = browser_protocol::command;

namespace {

constexpr std::size_t kMaxLabelChars = 60;

struct StepText {
  std::string operator()(const step::Open& open) const {
    return open.host.empty() ? "Open a page" : "Open " + open.host;
  }
  std::string operator()(const step::Click& click) const {
    if (!click.role) return "Click";
    if (!click.name) return "Click a " + *click.role;
    return "Click the " + *click.role + " \"" + *click.name + "\"";
  }
  std::string operator()(const step::Scroll&) const { return "Scroll"; }
  std::string operator()(const step::Typing&) const { return "Type (text not kept)"; }
  std::string operator()(const step::Key& key) const {
    return key.name ? "Press " + *key.name : "Press a key (not kept)";
  }
  std::string operator()(const step::Edit& edit) const {
    return edit.label + " (content not kept)";
  }
};

std::string edit_label(browser_protocol::EditCommand edit) {
  using browser_protocol::EditCommand;
  switch (edit) {
    case EditCommand::Undo:
      return "Undo";
    case EditCommand::Redo:
      return "Redo";
    case EditCommand::Cut:
      return "Cut";
    case EditCommand::Copy:
      return "Copy";
    case EditCommand::Paste:
      return "Paste";
    case EditCommand::SelectAll:
      return "Select all";
  }
  return "Edit";
}

}  // namespace

Recording new_recording(std::string_view address, uint64_t control_count) {
  Recording recording;
  recording.control_count = control_count;
  const auto url = core::url::parse_url(address);
  recording.steps.emplace_back(step::Open{url ? url->hostname() : std::string()});
  return recording;
}

std::optional<std::size_t> push_step(Recording& recording, RecordedStep step) {
  if (recording.steps.size() >= kMaxRecordedSteps) {
    recording.cut_short = true;
    return std::nullopt;
  }
  recording.steps.push_back(std::move(step));
  return recording.steps.size() - 1;
}

void apply_click_target(Recording& recording, uint64_t control_count, std::size_t position,
                        const ClickTarget& target) {
  if (recording.control_count != control_count || position >= recording.steps.size()) return;
  auto* click = std::get_if<step::Click>(&recording.steps[position]);
  if (!click) return;
  click->role = target.role;
  click->name = target.name;
}

std::string recording_steps_markdown(const Recording& recording) {
  std::string text =
      "# Browser steps\n\nTyped, pasted and shown text, and pictures, were not kept.\n";
  std::size_t n = 0;
  for (const RecordedStep& step : recording.steps) {
    text += "\n" + std::to_string(++n) + ". " + std::visit(StepText{}, step) + "\n";
  }
  if (recording.cut_short) {
    text += "\nThe recording stopped after " + std::to_string(kMaxRecordedSteps) + " steps.\n";
  }
  return text;
}

std::optional<std::string> recorded_key_name(int32_t windows_code) {
  static constexpr std::array<std::pair<int32_t, const char*>, 13> kNames{{
      {8, "Backspace"},
      {9, "Tab"},
      {13, "Enter"},
      {27, "Escape"},
      {33, "PageUp"},
      {34, "PageDown"},
      {35, "End"},
      {36, "Home"},
      {37, "ArrowLeft"},
      {38, "ArrowUp"},
      {39, "ArrowRight"},
      {40, "ArrowDown"},
      {46, "Delete"},
  }};
  for (const auto& [code, name] : kNames) {
    if (code == windows_code) return name;
  }
  return std::nullopt;
}

std::optional<RecordedStep> step_of_input(const browser_protocol::PageCommand& command) {
  if (const auto* click = std::get_if<command::MouseClick>(&command)) {
    if (click->pressed) return step::Click{};
    return std::nullopt;
  }
  if (std::holds_alternative<command::MouseWheel>(command)) return step::Scroll{};
  if (const auto* key = std::get_if<command::Key>(&command)) {
    if (key->kind == browser_protocol::KeyKind::Down) {
      return step::Key{recorded_key_name(key->windows_code)};
    }
    return std::nullopt;
  }
  if (const auto* edit = std::get_if<command::Edit>(&command)) {
    return step::Edit{edit_label(edit->command)};
  }
  if (std::holds_alternative<command::Text>(command)) return step::Typing{};
  return std::nullopt;
}

std::optional<ClickTarget> click_target_of(const core::json::Value& tree) {
  static constexpr std::array<std::string_view, 7> kRoles{"button", "link",     "checkbox", "radio",
                                                          "tab",    "menuitem", "switch"};
  const core::json::Value* nodes = tree.get("nodes");
  if (!nodes || !nodes->is_array() || nodes->as_array().empty()) return std::nullopt;
  const core::json::Value& node = nodes->as_array().front();
  const core::json::Value* role = node.get("role") ? node.get("role")->get("value") : nullptr;
  if (!role || !role->is_string()) return std::nullopt;
  bool clickable = false;
  for (std::string_view known : kRoles) clickable = clickable || role->as_string() == known;
  if (!clickable) return std::nullopt;
  ClickTarget target{role->as_string(), std::nullopt};
  const core::json::Value* name = node.get("name") ? node.get("name")->get("value") : nullptr;
  if (name && name->is_string()) target.name = safe_label(name->as_string());
  return target;
}

std::optional<std::string> safe_label(std::string_view text) {
  const std::string_view trimmed = core::text::trim(text);
  if (trimmed.empty()) return std::nullopt;
  std::size_t chars = 0;
  std::size_t digits = 0;
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const auto c = core::text::next_code_point(trimmed, pos);
    if (++chars > kMaxLabelChars) return std::nullopt;
    if (c && core::text::is_control(*c)) return std::nullopt;
    if (c == U'@') return std::nullopt;
    digits = c && *c >= U'0' && *c <= U'9' ? digits + 1 : 0;
    if (digits >= 4) return std::nullopt;
  }
  if (trimmed.find("://") != std::string_view::npos) return std::nullopt;
  std::string label(trimmed);
  for (char& c : label) {
    if (c == '"' || c == '`') c = '\'';
  }
  return label;
}

}  // namespace vesk::desktop::browser
