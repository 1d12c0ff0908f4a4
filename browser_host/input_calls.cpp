#include "browser_host/input_calls.hpp"

#include <cstdint>
#include <string_view>

#include "core/text/utf8.hpp"

namespace vesk::browser_host {
namespace {

namespace protocol = browser_protocol;
namespace json = core::json;

// The DevTools modifier bits: Alt 1, Control 2, Meta 4, Shift 8.
int devtools_modifiers(uint32_t bits) {
  int out = 0;
  if (bits & protocol::kAlt) out |= 1;
  if (bits & protocol::kControl) out |= 2;
  if (bits & protocol::kMeta) out |= 4;
  if (bits & protocol::kShift) out |= 8;
  return out;
}

// The DevTools bit set of held buttons: left 1, right 2, middle 4.
int held_buttons(uint32_t bits) {
  int out = 0;
  if (bits & protocol::kLeftButton) out |= 1;
  if (bits & protocol::kRightButton) out |= 2;
  if (bits & protocol::kMiddleButton) out |= 4;
  return out;
}

std::string_view button_name(protocol::MouseButton button) {
  switch (button) {
    case protocol::MouseButton::Left:
      return "left";
    case protocol::MouseButton::Middle:
      return "middle";
    case protocol::MouseButton::Right:
      return "right";
  }
  return "none";
}

struct KeyName {
  std::string key;
  std::string code;
};

// The key and the physical key code of a virtual-key code; empty for codes without one.
KeyName key_of(int32_t vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') {
    const char letter = static_cast<char>(shift ? vk : vk - 'A' + 'a');
    return {std::string(1, letter), std::string("Key") + static_cast<char>(vk)};
  }
  if (vk >= '0' && vk <= '9')
    return {std::string(1, static_cast<char>(vk)), std::string("Digit") + static_cast<char>(vk)};
  if (vk >= 0x70 && vk <= 0x7B) {
    const std::string name = "F" + std::to_string(vk - 0x70 + 1);
    return {name, name};
  }
  if (vk >= 0x60 && vk <= 0x69) {
    const std::string digit(1, static_cast<char>('0' + vk - 0x60));
    return {digit, "Numpad" + digit};
  }
  switch (vk) {
    case 0x08:
      return {"Backspace", "Backspace"};
    case 0x09:
      return {"Tab", "Tab"};
    case 0x0D:
      return {"Enter", "Enter"};
    case 0x10:
      return {"Shift", "ShiftLeft"};
    case 0x11:
      return {"Control", "ControlLeft"};
    case 0x12:
      return {"Alt", "AltLeft"};
    case 0x13:
      return {"Pause", "Pause"};
    case 0x14:
      return {"CapsLock", "CapsLock"};
    case 0x1B:
      return {"Escape", "Escape"};
    case 0x20:
      return {" ", "Space"};
    case 0x21:
      return {"PageUp", "PageUp"};
    case 0x22:
      return {"PageDown", "PageDown"};
    case 0x23:
      return {"End", "End"};
    case 0x24:
      return {"Home", "Home"};
    case 0x25:
      return {"ArrowLeft", "ArrowLeft"};
    case 0x26:
      return {"ArrowUp", "ArrowUp"};
    case 0x27:
      return {"ArrowRight", "ArrowRight"};
    case 0x28:
      return {"ArrowDown", "ArrowDown"};
    case 0x2D:
      return {"Insert", "Insert"};
    case 0x2E:
      return {"Delete", "Delete"};
    case 0x5B:
      return {"Meta", "MetaLeft"};
    case 0x5C:
      return {"Meta", "MetaRight"};
    case 0x5D:
      return {"ContextMenu", "ContextMenu"};
    case 0x6A:
      return {"*", "NumpadMultiply"};
    case 0x6B:
      return {"+", "NumpadAdd"};
    case 0x6D:
      return {"-", "NumpadSubtract"};
    case 0x6E:
      return {".", "NumpadDecimal"};
    case 0x6F:
      return {"/", "NumpadDivide"};
    case 0xBA:
      return {shift ? ":" : ";", "Semicolon"};
    case 0xBB:
      return {shift ? "+" : "=", "Equal"};
    case 0xBC:
      return {shift ? "<" : ",", "Comma"};
    case 0xBD:
      return {shift ? "_" : "-", "Minus"};
    case 0xBE:
      return {shift ? ">" : ".", "Period"};
    case 0xBF:
      return {shift ? "?" : "/", "Slash"};
    case 0xC0:
      return {shift ? "~" : "`", "Backquote"};
    case 0xDB:
      return {shift ? "{" : "[", "BracketLeft"};
    case 0xDC:
      return {shift ? "|" : "\\", "Backslash"};
    case 0xDD:
      return {shift ? "}" : "]", "BracketRight"};
    case 0xDE:
      return {shift ? "\"" : "'", "Quote"};
  }
  return {};
}

// UTF-8 of one UTF-16 code unit; empty for none and for a surrogate half.
std::string text_of_unit(uint16_t unit) {
  if (unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF)) return {};
  std::string out;
  core::text::append_utf8(out, unit);
  return out;
}

json::Value key_event(std::string_view type, int32_t vk, uint32_t modifiers) {
  const KeyName name = key_of(vk, modifiers & protocol::kShift);
  json::Object params{{"type", json::Value(type)},
                      {"modifiers", json::Value(devtools_modifiers(modifiers))},
                      {"windowsVirtualKeyCode", json::Value(vk)}};
  if (!name.key.empty()) params.set("key", json::Value(name.key));
  if (!name.code.empty()) params.set("code", json::Value(name.code));
  return json::Value(std::move(params));
}

// The shortcut and the editor command of each editing command.
struct EditKey {
  int32_t vk;
  uint32_t modifiers;
  const char* command;
};
EditKey edit_key(protocol::EditCommand command) {
  switch (command) {
    case protocol::EditCommand::Undo:
      return {'Z', protocol::kControl, "undo"};
    case protocol::EditCommand::Redo:
      return {'Z', protocol::kControl | protocol::kShift, "redo"};
    case protocol::EditCommand::Cut:
      return {'X', protocol::kControl, "cut"};
    case protocol::EditCommand::Copy:
      return {'C', protocol::kControl, "copy"};
    case protocol::EditCommand::Paste:
      return {'V', protocol::kControl, "paste"};
    case protocol::EditCommand::SelectAll:
      return {'A', protocol::kControl, "selectAll"};
  }
  return {'A', protocol::kControl, "selectAll"};
}

}  // namespace

std::vector<CdpCall> input_calls(const protocol::PageCommand& command) {
  if (const auto* move = std::get_if<protocol::command::MouseMove>(&command)) {
    if (move->leave) return {};
    return {
        {"Input.dispatchMouseEvent",
         json::Value(json::Object{{"type", json::Value("mouseMoved")},
                                  {"x", json::Value(move->x)},
                                  {"y", json::Value(move->y)},
                                  {"modifiers", json::Value(devtools_modifiers(move->modifiers))},
                                  {"buttons", json::Value(held_buttons(move->modifiers))}})}};
  }
  if (const auto* click = std::get_if<protocol::command::MouseClick>(&command)) {
    return {{"Input.dispatchMouseEvent",
             json::Value(json::Object{
                 {"type", json::Value(click->pressed ? "mousePressed" : "mouseReleased")},
                 {"x", json::Value(click->x)},
                 {"y", json::Value(click->y)},
                 {"button", json::Value(button_name(click->button))},
                 {"clickCount", json::Value(static_cast<int>(click->clicks))},
                 {"modifiers", json::Value(devtools_modifiers(click->modifiers))},
                 {"buttons", json::Value(held_buttons(click->modifiers))}})}};
  }
  if (const auto* wheel = std::get_if<protocol::command::MouseWheel>(&command)) {
    // Hundredths of a notch read as pixels (a notch scrolls 100); DevTools scrolls down for a
    // positive deltaY, and right for a positive deltaX.
    return {{"Input.dispatchMouseEvent",
             json::Value(
                 json::Object{{"type", json::Value("mouseWheel")},
                              {"x", json::Value(wheel->x)},
                              {"y", json::Value(wheel->y)},
                              {"deltaX", json::Value(-static_cast<int64_t>(wheel->delta_x))},
                              {"deltaY", json::Value(-static_cast<int64_t>(wheel->delta_y))},
                              {"modifiers", json::Value(devtools_modifiers(wheel->modifiers))}})}};
  }
  if (const auto* key = std::get_if<protocol::command::Key>(&command)) {
    const bool down = key->kind == protocol::KeyKind::Down;
    const std::string typed = down ? text_of_unit(key->character) : std::string();
    if (!typed.empty()) {
      // A key that types (an agent's Enter, a letter): pressed with its text, so the page also
      // gets the key press that submits forms.
      json::Value event = key_event("keyDown", key->windows_code, key->modifiers);
      event.as_object().set("text", json::Value(typed));
      event.as_object().set("unmodifiedText", json::Value(typed));
      return {{"Input.dispatchKeyEvent", std::move(event)}};
    }
    return {{"Input.dispatchKeyEvent",
             key_event(down ? "rawKeyDown" : "keyUp", key->windows_code, key->modifiers)}};
  }
  if (const auto* edit = std::get_if<protocol::command::Edit>(&command)) {
    const EditKey k = edit_key(edit->command);
    json::Value down = key_event("rawKeyDown", k.vk, k.modifiers);
    down.as_object().set("commands", json::Value(json::Array{json::Value(k.command)}));
    return {{"Input.dispatchKeyEvent", std::move(down)},
            {"Input.dispatchKeyEvent", key_event("keyUp", k.vk, k.modifiers)}};
  }
  if (const auto* text = std::get_if<protocol::command::Text>(&command)) {
    // Backspace, tab and carriage return come as text after their key press, as a window's
    // characters do: a character event, which types a line break or submits but inserts nothing
    // of its own.
    if (text->text == "\b" || text->text == "\t" || text->text == "\r") {
      json::Value event = key_event("char", static_cast<unsigned char>(text->text[0]), 0);
      event.as_object().set("text", json::Value(text->text));
      event.as_object().set("unmodifiedText", json::Value(text->text));
      return {{"Input.dispatchKeyEvent", std::move(event)}};
    }
    return {{"Input.insertText", json::Value(json::Object{{"text", json::Value(text->text)}})}};
  }
  return {};
}

}  // namespace vesk::browser_host
