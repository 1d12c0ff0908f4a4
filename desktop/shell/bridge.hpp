// The command and event bridge between the pages and the program, independent of the transport.
//
// A page's socket hands each text frame to `receive`. Calls of the program's own commands go, in
// arrival order, through one serial executor to the invoker, which answers through `Reply` from
// any thread. The window layer's operations that a page may use (event listen/unlisten/emit,
// window destroy, dialog open, the answer to a save dialog a page draws, notifications) are answered
// here; every other `plugin:` call is
// refused. Events are pushed to every socket of their target window, or to all sockets.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/shell/serial_executor.hpp"

namespace vesk::desktop::shell {
namespace json = vesk::core::json;

// One page connection, provided by the transport. Sending is safe from any thread.
class Socket {
 public:
  virtual ~Socket() = default;
  virtual const std::string& window() const = 0;
  // An event. A socket that falls too far behind with its answers and events is closed.
  virtual void send_text(std::string frame) = 0;
  // The answer to a call that `Bridge::receive` took on.
  virtual void send_answer(std::string frame) { send_text(std::move(frame)); }
  // Channel output, never dropped: waits while the socket's unsent channel output is past its
  // bound, which holds the producer back. False once the socket is closed. Never called from the
  // transport's own thread.
  virtual bool send_stream(std::string frame, bool binary) = 0;
};

// A streaming channel bound to the socket that passed it; messages carry a running index.
class Channel {
 public:
  Channel(std::weak_ptr<Socket> socket, uint32_t id) : socket_(std::move(socket)), id_(id) {}
  uint32_t id() const { return id_; }
  // False once ended or once its page is gone.
  bool send(const json::Value& data);
  bool send_bytes(std::span<const uint8_t> bytes);
  void end();

 private:
  std::mutex mutex_;
  std::weak_ptr<Socket> socket_;
  uint32_t id_;
  uint32_t next_index_ = 0;
  bool ended_ = false;
};

// Binds the channel arguments ("__CHANNEL__:N") of one call to its socket.
class ChannelBinder {
 public:
  ChannelBinder() = default;
  explicit ChannelBinder(std::weak_ptr<Socket> socket) : socket_(std::move(socket)) {}
  // The channel an argument names, or null when it names none.
  std::shared_ptr<Channel> bind(const json::Value& argument) const;
  // The channel of the page's number `id`.
  std::shared_ptr<Channel> open(uint32_t id) const { return std::make_shared<Channel>(socket_, id); }

 private:
  std::weak_ptr<Socket> socket_;
};

// Settles one call exactly once; later settlements are ignored. Copies share the call; when the
// last copy goes without a settlement, the call is rejected, so that every call is answered.
class Reply {
 public:
  Reply(std::weak_ptr<Socket> socket, uint64_t id);
  void resolve(json::Value data) const;
  void reject(json::Value error) const;

 private:
  struct State {
    ~State();
    std::weak_ptr<Socket> socket;
    uint64_t id;
    std::atomic<bool> settled{false};
  };
  void settle(bool ok, json::Value value) const;
  std::shared_ptr<State> state_;
};

struct Call {
  std::string cmd;
  json::Value args;
  std::string window;
  ChannelBinder channels;
};

// Runs one command: called on the bridge's serial executor; a command that takes long must move
// its work elsewhere and settle the reply from there.
using Invoker = std::function<void(Call call, Reply reply)>;

class Emitter {
 public:
  virtual ~Emitter() = default;
  // Pushes an event to every socket of `target`, or to every socket when there is none.
  virtual void emit(std::string_view event, const json::Value& payload, std::optional<std::string> target = std::nullopt) = 0;
};

// The window layer's operations that pages may call.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual void destroy_window(const std::string& label) = 0;
  // Answers the chosen path or paths, or null when cancelled.
  virtual void dialog_open(const json::Value& options, Reply reply) = 0;
  virtual bool notification_permission() = 0;
  virtual void notify(const json::Value& options) = 0;
  // The save dialog (options: "defaultPath" file name, "filters"), asking before it replaces a
  // file; `done` gets the chosen path, null when cancelled, or an object {"uri"} for a location
  // that is no file-system path. `done` may run on another thread.
  virtual void dialog_save(const json::Value& options, std::function<void(json::Value)> done) = 0;
  // Puts plain text on the clipboard; `done` tells whether it was taken.
  virtual void write_clipboard(const std::string& text, std::function<void(bool)> done) = 0;
  // A page's answer to a save dialog it draws itself; refused where the window layer draws them.
  virtual void dialog_save_answer(const json::Value& args, Reply reply);
  // A page's socket closed; `pages_left` sockets remain.
  virtual void page_detached(std::size_t pages_left) { (void)pages_left; }
};

class Bridge : public Emitter {
 public:
  Bridge(Invoker invoker, Platform& platform);
  ~Bridge() override;

  void attach(const std::shared_ptr<Socket>& socket);
  void detach(const Socket* socket);
  // One text frame of a page. True when it is a call that will be answered (through
  // `Socket::send_answer`): every frame with a readable id, the refused ones with the reader's text.
  bool receive(const std::shared_ptr<Socket>& socket, std::string_view text);

  void emit(std::string_view event, const json::Value& payload, std::optional<std::string> target = std::nullopt) override;
  // Whether a page of this window is connected.
  bool has_window(std::string_view label) const;
  // How many page sockets are connected.
  std::size_t page_count() const;
  // Ends the serial executor after the calls already queued.
  void stop();

 private:
  void run_platform(const Call& call, const Reply& reply);
  std::vector<std::shared_ptr<Socket>> sockets_of(const std::optional<std::string>& target) const;

  Invoker invoker_;
  Platform& platform_;
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<Socket>> sockets_;
  std::atomic<uint64_t> next_listener_{1};
  SerialExecutor executor_;
};

// Windows covered by the window layer's capability: `main`, `browser` and `browser-page-N`.
bool window_has_capability(std::string_view label);
// The page number of a label "browser-page-" + an unsigned 32-bit decimal (a leading "+" allowed).
std::optional<uint32_t> page_of_window_label(std::string_view label);

}  // namespace vesk::desktop::shell
