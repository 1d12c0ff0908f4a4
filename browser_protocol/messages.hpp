// The messages of the browser host link, protocol 3: one JSON object per line, both directions,
// tagged by "type" with the variant's fields beside it, camelCase names.
//
//   ToHost (desktop → host)              FromHost (host → desktop)
//   createPage {page}                    ready {}
//   closePage  {page}                    pageCreated {page}
//   page       {page, command}           pageClosed  {page}
//   frameDone  {slot}                    page        {page, event}
//   shutdown   {}
//
//   PageCommand                                       PageEvent
//   navigate   {url}                                  frame            {slot, width, height}
//   reload     {ignoreCache}                          title            {title}
//   back, forward, stop                               address          {url}
//   resize     {width, height, scale}                 loading          {loading, canGoBack,
//   canGoForward} visible    {visible}                              loadFailed       {url, message}
//   focus      {focused}                              cdpEvent         {method, params}
//   mouseMove  {x, y, modifiers, leave}               devToolsAttached {}
//   mouseClick {x, y, button, pressed, clicks, mods}  notice           {kind, text}
//   mouseWheel {x, y, deltaX, deltaY, modifiers}      cdpResult        {id, ok, result}
//   key        {kind, windowsCode, nativeCode, modifiers, character}
//   edit       {command}
//   text       {text}
//   cdp        {id, method, params}
//
// Writing puts "type" first and every field every time, in this order. Reading takes an object
// only, with "type" anywhere in it; each field exactly once and of its exact kind (integers in
// range, no fractions); members a variant does not name are skipped. "params" and "result" are
// any JSON, null included, and stay as they came. Both programs use this one codec.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/json/json.hpp"

namespace vesk::browser_protocol {

namespace json = core::json;

// The link protocol this program speaks; an engine stating another is not used.
inline constexpr uint32_t kEngineProtocol = 3;

// Bits of "modifiers", the same in every input command.
inline constexpr uint32_t kShift = 2;
inline constexpr uint32_t kControl = 4;
inline constexpr uint32_t kAlt = 8;
inline constexpr uint32_t kLeftButton = 16;
inline constexpr uint32_t kMiddleButton = 32;
inline constexpr uint32_t kRightButton = 64;
inline constexpr uint32_t kMeta = 128;

enum class MouseButton : uint8_t { Left, Middle, Right };
VESK_JSON_UNIT_ENUM(
    MouseButton,
    .module("browser_protocol").variants(VESK_UNIT(Left), VESK_UNIT(Middle), VESK_UNIT(Right)))

enum class KeyKind : uint8_t { Down, Up };
VESK_JSON_UNIT_ENUM(KeyKind, .module("browser_protocol").variants(VESK_UNIT(Down), VESK_UNIT(Up)))

enum class EditCommand : uint8_t { Undo, Redo, Cut, Copy, Paste, SelectAll };
VESK_JSON_UNIT_ENUM(EditCommand,
                    .module("browser_protocol")
                        .variants(VESK_UNIT(Undo), VESK_UNIT(Redo), VESK_UNIT(Cut), VESK_UNIT(Copy),
                                  VESK_UNIT(Paste), VESK_UNIT(SelectAll)))

// What the host dealt with on its own.
enum class NoticeKind : uint8_t { Dialog, Permission, Download, FileChooser, Popup };
VESK_JSON_UNIT_ENUM(NoticeKind,
                    .module("browser_protocol")
                        .variants(VESK_UNIT(Dialog), VESK_UNIT(Permission), VESK_UNIT(Download),
                                  VESK_UNIT(FileChooser), VESK_UNIT(Popup)))

namespace command {
struct Navigate {
  std::string url;
  bool operator==(const Navigate&) const = default;
};
struct Reload {
  bool ignore_cache = false;
  bool operator==(const Reload&) const = default;
};
struct Back {
  bool operator==(const Back&) const = default;
};
struct Forward {
  bool operator==(const Forward&) const = default;
};
struct Stop {
  bool operator==(const Stop&) const = default;
};
// The view's size in device-independent pixels and its device pixels per such pixel.
struct Resize {
  uint32_t width = 0;
  uint32_t height = 0;
  float scale = 1;
  bool operator==(const Resize&) const = default;
};
struct Visible {
  bool visible = false;
  bool operator==(const Visible&) const = default;
};
struct Focus {
  bool focused = false;
  bool operator==(const Focus&) const = default;
};
// Positions are device-independent pixels from the view's top left corner.
struct MouseMove {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t modifiers = 0;
  bool leave = false;  // the pointer left the view
  bool operator==(const MouseMove&) const = default;
};
struct MouseClick {
  int32_t x = 0;
  int32_t y = 0;
  MouseButton button = MouseButton::Left;
  bool pressed = false;
  uint8_t clicks = 1;  // 1 to 3 quick presses; 1 when the button goes up
  uint32_t modifiers = 0;
  bool operator==(const MouseClick&) const = default;
};
// Hundredths of a wheel notch; delta_y is positive when the wheel turns away from the user.
struct MouseWheel {
  int32_t x = 0;
  int32_t y = 0;
  int32_t delta_x = 0;
  int32_t delta_y = 0;
  uint32_t modifiers = 0;
  bool operator==(const MouseWheel&) const = default;
};
struct Key {
  KeyKind kind = KeyKind::Down;
  int32_t windows_code = 0;  // the virtual-key code
  int32_t native_code = 0;
  uint32_t modifiers = 0;
  uint16_t character = 0;  // the page view sends 0: characters travel as Text
  bool operator==(const Key&) const = default;
};
struct Edit {
  EditCommand command = EditCommand::Undo;
  bool operator==(const Edit&) const = default;
};
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
// One DevTools call; the host answers with a CdpResult of this id on the same page.
struct Cdp {
  uint32_t id = 0;
  std::string method;
  json::Value params;  // null when the call has none
  bool operator==(const Cdp&) const = default;
};
}  // namespace command

struct PageCommand
    : std::variant<command::Navigate, command::Reload, command::Back, command::Forward,
                   command::Stop, command::Resize, command::Visible, command::Focus,
                   command::MouseMove, command::MouseClick, command::MouseWheel, command::Key,
                   command::Edit, command::Text, command::Cdp> {
  using variant::variant;
  bool operator==(const PageCommand& other) const {
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
  }
};

VESK_JSON_ENUM(
    PageCommand,
    .module("browser_protocol")
        .tag("type")
        .object_contents()
        .variants(
            VESK_STRUCT_ALT(command::Navigate, VESK_FIELD(url)),
            VESK_STRUCT_ALT(command::Reload, VESK_FIELD(ignore_cache)),
            VESK_UNIT_ALT(command::Back), VESK_UNIT_ALT(command::Forward),
            VESK_UNIT_ALT(command::Stop),
            VESK_STRUCT_ALT(command::Resize, VESK_FIELD(width), VESK_FIELD(height),
                            VESK_FIELD(scale)),
            VESK_STRUCT_ALT(command::Visible, VESK_FIELD(visible)),
            VESK_STRUCT_ALT(command::Focus, VESK_FIELD(focused)),
            VESK_STRUCT_ALT(command::MouseMove, VESK_FIELD(x), VESK_FIELD(y), VESK_FIELD(modifiers),
                            VESK_FIELD(leave)),
            VESK_STRUCT_ALT(command::MouseClick, VESK_FIELD(x), VESK_FIELD(y), VESK_FIELD(button),
                            VESK_FIELD(pressed), VESK_FIELD(clicks), VESK_FIELD(modifiers)),
            VESK_STRUCT_ALT(command::MouseWheel, VESK_FIELD(x), VESK_FIELD(y), VESK_FIELD(delta_x),
                            VESK_FIELD(delta_y), VESK_FIELD(modifiers)),
            VESK_STRUCT_ALT(command::Key, VESK_FIELD(kind), VESK_FIELD(windows_code),
                            VESK_FIELD(native_code), VESK_FIELD(modifiers), VESK_FIELD(character)),
            VESK_STRUCT_ALT(command::Edit, VESK_FIELD(command)),
            VESK_STRUCT_ALT(command::Text, VESK_FIELD(text)),
            VESK_STRUCT_ALT(command::Cdp, VESK_FIELD(id), VESK_FIELD(method), VESK_FIELD(params))))

VESK_JSON_EXTERN_CODEC(PageCommand);

namespace to_host {
struct CreatePage {
  uint32_t page = 0;
  bool operator==(const CreatePage&) const = default;
};
// The desktop has dropped the page already and waits for no answer.
struct ClosePage {
  uint32_t page = 0;
  bool operator==(const ClosePage&) const = default;
};
struct Page {
  uint32_t page = 0;
  PageCommand command;
  bool operator==(const Page&) const = default;
};
// The desktop is done with this frame slot; the host may paint into it again.
struct FrameDone {
  uint8_t slot = 0;
  bool operator==(const FrameDone&) const = default;
};
struct Shutdown {
  bool operator==(const Shutdown&) const = default;
};
}  // namespace to_host

struct ToHost : std::variant<to_host::CreatePage, to_host::ClosePage, to_host::Page,
                             to_host::FrameDone, to_host::Shutdown> {
  using variant::variant;
  bool operator==(const ToHost& other) const {
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
  }
};

VESK_JSON_ENUM(ToHost,
               .module("browser_protocol")
                   .tag("type")
                   .object_contents()
                   .variants(VESK_STRUCT_ALT(to_host::CreatePage, VESK_FIELD(page)),
                             VESK_STRUCT_ALT(to_host::ClosePage, VESK_FIELD(page)),
                             VESK_STRUCT_ALT(to_host::Page, VESK_FIELD(page), VESK_FIELD(command)),
                             VESK_STRUCT_ALT(to_host::FrameDone, VESK_FIELD(slot)),
                             VESK_UNIT_ALT(to_host::Shutdown)))

VESK_JSON_EXTERN_CODEC(ToHost);

namespace event {
// A complete frame of width × height pixels is in this slot; the desktop owns the slot until it
// answers FrameDone.
struct Frame {
  uint8_t slot = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Frame&) const = default;
};
struct Title {
  std::string title;
  bool operator==(const Title&) const = default;
};
struct Address {
  std::string url;
  bool operator==(const Address&) const = default;
};
struct Loading {
  bool loading = false;
  bool can_go_back = false;
  bool can_go_forward = false;
  bool operator==(const Loading&) const = default;
};
struct LoadFailed {
  std::string url;
  std::string message;
  bool operator==(const LoadFailed&) const = default;
};
struct CdpEvent {
  std::string method;
  json::Value params;
  bool operator==(const CdpEvent&) const = default;
};
// The page's DevTools connection is ready, for the first time or again.
struct DevToolsAttached {
  bool operator==(const DevToolsAttached&) const = default;
};
struct Notice {
  NoticeKind kind = NoticeKind::Dialog;
  std::string text;
  bool operator==(const Notice&) const = default;
};
// ok: result is the call's result; otherwise it describes the failure.
struct CdpResult {
  uint32_t id = 0;
  bool ok = false;
  json::Value result;
  bool operator==(const CdpResult&) const = default;
};
}  // namespace event

struct PageEvent
    : std::variant<event::Frame, event::Title, event::Address, event::Loading, event::LoadFailed,
                   event::CdpEvent, event::DevToolsAttached, event::Notice, event::CdpResult> {
  using variant::variant;
  bool operator==(const PageEvent& other) const {
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
  }
};

VESK_JSON_ENUM(
    PageEvent,
    .module("browser_protocol")
        .tag("type")
        .object_contents()
        .variants(
            VESK_STRUCT_ALT(event::Frame, VESK_FIELD(slot), VESK_FIELD(width), VESK_FIELD(height)),
            VESK_STRUCT_ALT(event::Title, VESK_FIELD(title)),
            VESK_STRUCT_ALT(event::Address, VESK_FIELD(url)),
            VESK_STRUCT_ALT(event::Loading, VESK_FIELD(loading), VESK_FIELD(can_go_back),
                            VESK_FIELD(can_go_forward)),
            VESK_STRUCT_ALT(event::LoadFailed, VESK_FIELD(url), VESK_FIELD(message)),
            VESK_STRUCT_ALT(event::CdpEvent, VESK_FIELD(method), VESK_FIELD(params)),
            VESK_UNIT_ALT(event::DevToolsAttached),
            VESK_STRUCT_ALT(event::Notice, VESK_FIELD(kind), VESK_FIELD(text)),
            VESK_STRUCT_ALT(event::CdpResult, VESK_FIELD(id), VESK_FIELD(ok), VESK_FIELD(result))))

VESK_JSON_EXTERN_CODEC(PageEvent);

namespace from_host {
// The host is up and takes commands; always its first message.
struct Ready {
  bool operator==(const Ready&) const = default;
};
struct PageCreated {
  uint32_t page = 0;
  bool operator==(const PageCreated&) const = default;
};
struct PageClosed {
  uint32_t page = 0;
  bool operator==(const PageClosed&) const = default;
};
struct Page {
  uint32_t page = 0;
  PageEvent event;
  bool operator==(const Page&) const = default;
};
}  // namespace from_host

struct FromHost : std::variant<from_host::Ready, from_host::PageCreated, from_host::PageClosed,
                               from_host::Page> {
  using variant::variant;
  bool operator==(const FromHost& other) const {
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
  }
};

VESK_JSON_ENUM(FromHost,
               .module("browser_protocol")
                   .tag("type")
                   .object_contents()
                   .variants(VESK_UNIT_ALT(from_host::Ready),
                             VESK_STRUCT_ALT(from_host::PageCreated, VESK_FIELD(page)),
                             VESK_STRUCT_ALT(from_host::PageClosed, VESK_FIELD(page)),
                             VESK_STRUCT_ALT(from_host::Page, VESK_FIELD(page), VESK_FIELD(event))))
VESK_JSON_EXTERN_CODEC(FromHost);

// One message as compact JSON, without the line feed that ends it on the link.
std::string serialize_to_host(const ToHost& message);
std::string serialize_from_host(const FromHost& message);

// One line (a carriage return and line feed around the object are white space). Throws
// `json::Error` with the reader's description for anything but one well-formed message.
ToHost deserialize_to_host(std::string_view line);
FromHost deserialize_from_host(std::string_view line);

}  // namespace vesk::browser_protocol
