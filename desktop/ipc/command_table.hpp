// The command table: each command name the front end calls, mapped to its handler. A handler is
// built from a plain callable whose parameters say what it needs, in order:
//   State<T>      an app-wide state object registered at start-up (refused when missing);
//   AppHandle&    the application handle;
//   Window        the calling window;
//   Channel<T>    a channel the front end created for a streaming command, bound through the
//                 call's transport;
//   anything else a front-end argument, read from the arguments object under the camelCase form of
//                 its name and decoded from JSON (std::optional: absent or null means none).
// The callable's result is the answer (void answers null). It fails by throwing a core error (see
// core/failure: git, files, changes, drafting...) or an AppError, which an IpcError command answers
// as the IpcError of that failure and a text command as its message; a text command may also throw
// TextError. Any other exception escaping it (and any error of a command that cannot fail) is a
// body that panicked.
//
//   table.add("open_link", {"url"}, " Opens an https link.", [](std::string url) { ... });
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/call.hpp"
#include "desktop/ipc/command_list.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/ipc/type_description.hpp"

namespace vesk::desktop::ipc {

// An app-wide state object handed to a command, shared with everyone else who holds it.
template <class T>
struct State {
  std::shared_ptr<T> object;
  T& operator*() const { return *object; }
  T* operator->() const { return object.get(); }
};

// A channel the front end passed for a streaming command ("__CHANNEL__:N"), carrying T values.
template <class T>
class Channel {
 public:
  explicit Channel(std::shared_ptr<ChannelSink> sink) : sink_(std::move(sink)) {}
  // False once the front end's page is gone.
  bool send(const T& message) const { return sink_->send(json::to_value(message)); }
  const std::shared_ptr<ChannelSink>& sink() const { return sink_; }

 private:
  std::shared_ptr<ChannelSink> sink_;
};

// The id N of "__CHANNEL__:N", or nullopt for any other text.
std::optional<uint32_t> channel_id(std::string_view reference);

// The window that sent the call.
struct Window {
  std::string label;
};

// The view of one call that a handler reads its parameters from.
struct Invocation {
  AppHandle& app;
  const Payload& args;
  const CallContext& context;
  std::string_view command;
};

// "server_directory" -> "serverDirectory".
std::string camel_case(std::string_view snake);

// Rejection texts of the command layer.
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string state_not_managed_text(std::string_view field, std::string_view command);

// The member under `key` of an arguments object; null when absent or when args is no object.
const json::Value* find_argument(const json::Value& args, std::string_view key);

struct ArgumentEntry {
  std::string name;  // as declared, snake_case
  std::string key;   // camelCase
  Describe describe;
};

struct CommandEntry {
  const KnownCommand* known = nullptr;
  std::string doc;
  std::vector<ArgumentEntry> arguments;  // front-end arguments only
  std::optional<Describe> result;        // absent: declared without a result
  // Runs the handler contract and gives the answer; lets a panicking body's exception through.
  std::function<Reply(Invocation&)> handle;
};

namespace detail {

template <class F>
struct Signature : Signature<decltype(&std::remove_cvref_t<F>::operator())> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> {
  using Result = R;
  using Params = std::tuple<A...>;
};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...)> : Signature<R (C::*)(A...) const> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Result = R;
  using Params = std::tuple<A...>;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A front-end argument.
template <class A>
struct Param {
  using Value = std::remove_cvref_t<A>;
  using Held = Value;
  static constexpr Describe kDescribe = &describe_type<Value>;

  static Held take(Invocation& call, std::string_view name) {
    const std::string key = camel_case(name);
    if (std::holds_alternative<RawBytes>(call.args)) {
      throw Rejection(invalid_args_text(key, call.command, bytes_payload_text(call.command, key)));
    }
    const json::Value& args = std::get<json::Value>(call.args);
    const json::Value* value = find_argument(args, key);
    if (value != nullptr && args.as_object().repeated(key)) {
      throw Rejection(invalid_args_text(key, call.command, json::text::duplicate_field(key)));
    }
    if constexpr (IsOptional<Value>::value) {
      if (value == nullptr || value->is_null()) return std::nullopt;
    } else {
      if (value == nullptr) {
        throw Rejection(invalid_args_text(key, call.command, missing_key_text(call.command, key)));
      }
    }
    try {
      // The arguments were parsed from the call's text: a key it gave twice is refused there.
      return json::from_text_value<Value>(*value);
    } catch (const json::Error& e) {
      throw Rejection(invalid_args_text(key, call.command, e.message()));
    }
  }
  static Value&& pass(Held& held) { return std::move(held); }
};

template <class T>
struct Param<Channel<T>> {
  using Held = Channel<T>;
  static constexpr Describe kDescribe = &describe_type<Channel<T>>;
  static Held take(Invocation& call, std::string_view name) {
    const std::string reference = Param<std::string>::take(call, name);
    const auto id = channel_id(reference);
    const std::string key = camel_case(name);
    if (!id) {
      throw Rejection(invalid_args_text(key, call.command,
                                        "invalid value: string " + json::to_string(reference) +
                                            ", expected a channel reference \"__CHANNEL__:N\""));
    }
    if (!call.context.open_channel) {
      throw Rejection(invalid_args_text(key, call.command, "this call cannot carry channels"));
    }
    return Channel<T>(call.context.open_channel(*id));
  }
  static Channel<T> pass(Held& held) { return std::move(held); }
};

template <class T>
struct Param<State<T>> {
  using Held = State<T>;
  static constexpr Describe kDescribe = nullptr;
  static Held take(Invocation& call, std::string_view name) {
    auto object = call.app.states().get<T>();
    if (!object) throw Rejection(state_not_managed_text(name, call.command));
    return Held{std::move(object)};
  }
  static Held pass(Held& held) { return held; }
};

template <>
struct Param<AppHandle&> {
  using Held = AppHandle*;
  static constexpr Describe kDescribe = nullptr;
  static Held take(Invocation& call, std::string_view) { return &call.app; }
  static AppHandle& pass(Held held) { return *held; }
};

template <>
struct Param<Window> {
  using Held = Window;
  static constexpr Describe kDescribe = nullptr;
  static Held take(Invocation& call, std::string_view) { return Window{call.context.window}; }
  static Window pass(Held& held) { return std::move(held); }
};

Reply reject_with_ipc_error(const AppError& error);

// The rejection of a body that failed with an error of the command layer or the core, in the
// command's error form; nothing when the error form takes no such error (a body that panicked).
std::optional<Reply> reject_with_error(const std::exception& error, ErrorForm form);

// Runs the body with its parameters taken in declaration order (a braced list evaluates left to
// right, so the first parameter that cannot be had stops the reading).
template <class Body, class... A, std::size_t... I>
Reply run_body(const Body& body, Invocation& call, const std::vector<std::string>& names,
               std::index_sequence<I...>) {
  std::tuple<typename Param<A>::Held...> held{Param<A>::take(call, names[I])...};
  using R = std::invoke_result_t<const Body&, A...>;
  if constexpr (std::is_void_v<R>) {
    body(Param<A>::pass(std::get<I>(held))...);
    return Reply{true, json::Value()};
  } else {
    R result = body(Param<A>::pass(std::get<I>(held))...);
    try {
      return Reply{true, json::to_value(result)};
    } catch (const json::Error& e) {
      return Reply{false, json::Value(e.message())};
    }
  }
}

template <class Body, class Params>
struct Binder;
template <class Body, class... A>
struct Binder<Body, std::tuple<A...>> {
  static constexpr std::size_t kCount = sizeof...(A);

  // (position among the parameters, description) of each front-end argument.
  static std::vector<std::pair<std::size_t, Describe>> front_end_arguments() {
    std::vector<std::pair<std::size_t, Describe>> arguments;
    std::size_t index = 0;
    const auto visit = [&](Describe describe) {
      if (describe != nullptr) arguments.emplace_back(index, describe);
      ++index;
    };
    (visit(Param<A>::kDescribe), ...);
    (void)visit;
    return arguments;
  }

  static std::function<Reply(Invocation&)> handler(Body body, std::vector<std::string> names,
                                                   ErrorForm form) {
    return [body = std::move(body), names = std::move(names), form](Invocation& call) -> Reply {
      try {
        return run_body<Body, A...>(body, call, names, std::index_sequence_for<A...>{});
      } catch (const Rejection& rejection) {
        return Reply{false, json::Value(rejection.message())};
      } catch (const std::exception& error) {
        if (auto rejected = reject_with_error(error, form)) return *std::move(rejected);
        throw;
      }
    };
  }
};

}  // namespace detail

class CommandTable {
 public:
  CommandTable() = default;
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;
  CommandTable(CommandTable&&) = default;
  CommandTable& operator=(CommandTable&&) = default;

  // Registers the handler of a known command. `params` names every parameter of `body` in order,
  // in snake_case; `doc` is the command's documentation for the front end's bindings. A name that
  // is not a known command, a registration made twice, or front-end arguments that differ from
  // the command's known keys are programming errors (std::logic_error).
  template <class Body>
  CommandTable& add(std::string_view name, std::initializer_list<std::string_view> params,
                    std::string_view doc, Body body) {
    using Sig = detail::Signature<Body>;
    using Bind = detail::Binder<Body, typename Sig::Params>;
    const KnownCommand* known = expect_known(name);
    if (params.size() != Bind::kCount) {
      throw std::logic_error("command " + std::string(name) + " names " +
                             std::to_string(params.size()) + " parameters but takes " +
                             std::to_string(Bind::kCount));
    }
    CommandEntry entry;
    entry.known = known;
    entry.doc = std::string(doc);
    std::vector<std::string> names(params.begin(), params.end());
    for (auto& [index, describe] : Bind::front_end_arguments()) {
      entry.arguments.push_back(ArgumentEntry{names[index], camel_case(names[index]), describe});
    }
    using R = typename Sig::Result;
    if constexpr (std::is_void_v<R>) {
      if (known->error_form != ErrorForm::None) entry.result = Describe(&describe_type<void>);
    } else {
      entry.result = Describe(&describe_type<std::remove_cvref_t<R>>);
    }
    entry.handle = Bind::handler(std::move(body), std::move(names), known->error_form);
    insert(std::move(entry));
    return *this;
  }

  // The entry of a registered command; null for any other name. Allocates nothing.
  const CommandEntry* find(std::string_view name) const;

  // Registered commands in catalogue order.
  std::vector<const CommandEntry*> entries() const;

 private:
  static const KnownCommand* expect_known(std::string_view name);
  void insert(CommandEntry entry);

  std::vector<std::unique_ptr<CommandEntry>> owned_;
  std::array<std::vector<const CommandEntry*>, kMaxCommandNameLength + 1> by_length_;
};

}  // namespace vesk::desktop::ipc
