#include "desktop/shell/bridge.hpp"

#include <algorithm>
#include <charconv>

#include "core/error/whole_text.hpp"
#include "desktop/shell/frames.hpp"
#include "desktop/shell/page_events.hpp"

namespace vesk::desktop::shell {
namespace {

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// The window layer's operations a page may call; every other "plugin:" name is refused.
constexpr std::string_view kAllowed[] = {
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:window|destroy",
    "plugin:dialog|open",
    "plugin:dialog|save_answer",
    "plugin:notification|is_permission_granted",
    "plugin:notification|request_permission",
    "plugin:notification|notify",
};

std::optional<uint32_t> parse_u32(std::string_view digits) {
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

const json::Value* member(const json::Value& object, std::string_view key) { return object.get(key); }

std::string text_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  return value && value->is_string() ? value->as_string() : std::string();
}

// The label an event target names ({"kind": "AnyLabel", "label": ...}); none for {"kind": "Any"}.
std::optional<std::string> target_label(const json::Value* target) {
  if (!target) return std::nullopt;
  if (target->is_string()) return target->as_string();
  if (text_member(*target, "kind") == "Any") return std::nullopt;
  std::string label = text_member(*target, "label");
  if (label.empty()) return std::nullopt;
  return label;
}

json::Value payload_of(const json::Value& args) {
  const json::Value* payload = member(args, "payload");
  return payload ? *payload : json::Value();
}

}  // namespace

bool window_has_capability(std::string_view label) {
  return label == "main" || label == "browser" || page_of_window_label(label).has_value();
}

std::optional<uint32_t> page_of_window_label(std::string_view label) {
  constexpr std::string_view prefix = "browser-page-";
  if (label.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view number = label.substr(prefix.size());
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  return parse_u32(number);
}

bool Channel::send(const json::Value& data) {
  std::lock_guard lock(mutex_);
  auto socket = socket_.lock();
  if (ended_ || !socket) return false;
  ChannelFrame frame{id_, next_index_++, data, false};
  return socket->send_stream(json::to_string(frame), false);
}

bool Channel::send_bytes(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  auto socket = socket_.lock();
  if (ended_ || !socket) return false;
  return socket->send_stream(bytes_frame(id_, next_index_++, bytes), true);
}

void Channel::end() {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  ended_ = true;
  if (auto socket = socket_.lock()) {
    ChannelFrame frame{id_, next_index_, std::nullopt, true};
    socket->send_stream(json::to_string(frame), false);
  }
}

std::shared_ptr<Channel> ChannelBinder::bind(const json::Value& argument) const {
  if (!argument.is_string()) return nullptr;
  std::string_view text = argument.as_string();
  if (text.substr(0, kChannelPrefix.size()) != kChannelPrefix) return nullptr;
  auto id = parse_u32(text.substr(kChannelPrefix.size()));
  if (!id) return nullptr;
  return std::make_shared<Channel>(socket_, *id);
}

Reply::Reply(std::weak_ptr<Socket> socket, uint64_t id) : state_(std::make_shared<State>()) {
  state_->socket = std::move(socket);
  state_->id = id;
}

void Reply::resolve(json::Value data) const { settle(true, std::move(data)); }
void Reply::reject(json::Value error) const { settle(false, std::move(error)); }

void Reply::settle(bool ok, json::Value value) const {
  if (state_->settled.exchange(true)) return;
  auto socket = state_->socket.lock();
  if (!socket) return;
  AnswerFrame frame;
  frame.id = state_->id;
  frame.ok = ok;
  (ok ? frame.data : frame.error) = std::move(value);
  socket->send_answer(json::to_string(frame));
}

Reply::State::~State() {
  if (settled) return;
  if (auto page = socket.lock()) {
    AnswerFrame frame{id, false, std::nullopt, json::Value("The call ended without an answer.")};
    page->send_answer(json::to_string(frame));
  }
}

void Platform::dialog_save_answer(const json::Value&, Reply reply) {
  reply.reject(json::Value("This window draws its own save dialog."));
}

Bridge::Bridge(Invoker invoker, Platform& platform)
    : invoker_(std::move(invoker)), platform_(platform), executor_("vesk-main") {}

Bridge::~Bridge() { stop(); }

void Bridge::stop() { executor_.stop(); }

void Bridge::attach(const std::shared_ptr<Socket>& socket) {
  std::lock_guard lock(mutex_);
  sockets_.push_back(socket);
}

void Bridge::detach(const Socket* socket) {
  std::size_t left = 0;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(sockets_, [&](const std::weak_ptr<Socket>& weak) {
      auto held = weak.lock();
      return !held || held.get() == socket;
    });
    left = sockets_.size();
  }
  platform_.page_detached(left);
}

std::size_t Bridge::page_count() const { return sockets_of(std::nullopt).size(); }

bool Bridge::has_window(std::string_view label) const {
  return !sockets_of(std::string(label)).empty();
}

std::vector<std::shared_ptr<Socket>> Bridge::sockets_of(const std::optional<std::string>& target) const {
  std::vector<std::shared_ptr<Socket>> found;
  std::lock_guard lock(mutex_);
  for (const auto& weak : sockets_) {
    auto socket = weak.lock();
    if (socket && (!target || socket->window() == *target)) found.push_back(std::move(socket));
  }
  return found;
}

void Bridge::emit(std::string_view event, const json::Value& payload, std::optional<std::string> target) {
  EventFrame frame{std::string(event), payload, target};
  const std::string text = json::to_string(frame);
  for (const auto& socket : sockets_of(target)) socket->send_text(text);
}

bool Bridge::receive(const std::shared_ptr<Socket>& socket, std::string_view text) {
  CallFrame frame;
  try {
    frame = json::from_str<CallFrame>(text);
  } catch (const json::Error& error) {
    // Answer a call whose id can still be read; a frame without one has nobody to answer.
    auto id = readable_call_id(text);
    if (!id) return false;
    executor_.post([reply = Reply(socket, *id), text = std::string(error.message())] { reply.reject(json::Value(text)); });
    return true;
  }
  Call call{std::move(frame.cmd), std::move(frame.args), socket->window(), ChannelBinder(socket)};
  if (call.args.is_null()) call.args = json::Value(json::Object{});
  Reply reply(socket, frame.id);
  executor_.post([this, call = std::move(call), reply]() mutable {
    try {
      if (call.cmd.starts_with("plugin:")) {
        run_platform(call, reply);
      } else {
        invoker_(std::move(call), reply);
      }
    } catch (const std::exception& error) {
      reply.reject(json::Value(core::error_message(error)));
    }
  });
  return true;
}

void Bridge::run_platform(const Call& call, const Reply& reply) {
  bool allowed = window_has_capability(call.window) &&
                 std::find(std::begin(kAllowed), std::end(kAllowed), call.cmd) != std::end(kAllowed);
  if (!allowed) {
    reply.reject(json::Value(call.cmd + " not allowed for the window " + call.window));
    return;
  }
  const std::string_view op = std::string_view(call.cmd).substr(std::string_view("plugin:").size());
  if ((op == "event|emit" || op == "event|emit_to") && !page_may_emit(text_member(call.args, "event"))) {
    reply.reject(json::Value("the event \"" + text_member(call.args, "event") + "\" comes only from the program"));
    return;
  }
  if (op == "event|listen") {
    // Pages filter events by their own listeners; the number names the listener for unlisten.
    reply.resolve(json::Value(next_listener_.fetch_add(1)));
  } else if (op == "event|unlisten") {
    reply.resolve(json::Value());
  } else if (op == "event|emit") {
    emit(text_member(call.args, "event"), payload_of(call.args));
    reply.resolve(json::Value());
  } else if (op == "event|emit_to") {
    emit(text_member(call.args, "event"), payload_of(call.args), target_label(member(call.args, "target")));
    reply.resolve(json::Value());
  } else if (op == "window|destroy") {
    platform_.destroy_window(call.window);
    reply.resolve(json::Value());
  } else if (op == "dialog|open") {
    const json::Value* options = member(call.args, "options");
    platform_.dialog_open(options ? *options : json::Value(json::Object{}), reply);
  } else if (op == "dialog|save_answer") {
    platform_.dialog_save_answer(call.args, reply);
  } else if (op == "notification|is_permission_granted") {
    reply.resolve(json::Value(platform_.notification_permission()));
  } else if (op == "notification|request_permission") {
    reply.resolve(json::Value(platform_.notification_permission() ? "granted" : "denied"));
  } else if (op == "notification|notify") {
    const json::Value* options = member(call.args, "options");
    platform_.notify(options ? *options : call.args);
    reply.resolve(json::Value());
  }
}

}  // namespace vesk::desktop::shell
