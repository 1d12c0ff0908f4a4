#include "server/host_hub.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/fs/lossy_utf8.hpp"
#include "core/text/trim.hpp"

namespace vesk::server {
namespace fs = std::filesystem;
namespace json = core::json;
namespace agents = core::agents;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRoomWait = std::chrono::milliseconds(200);
constexpr size_t kReportsPerDrain = 32;

// The answer slot of one tool call: filled once by the session thread, or dropped.
struct ReplySlot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<json::Value> value;
  bool dropped = false;

  void deliver(json::Value result) {
    std::lock_guard lock(mutex);
    value = std::move(result);
    changed.notify_all();
  }
  void drop() {
    std::lock_guard lock(mutex);
    dropped = true;
    changed.notify_all();
  }
  // The reply, or none once dropped or at `deadline`.
  std::optional<json::Value> wait_until(Clock::time_point deadline) {
    std::unique_lock lock(mutex);
    changed.wait_until(lock, deadline, [&] { return value.has_value() || dropped; });
    return std::move(value);
  }
};

// Stores the token through `hub.token.tmp` (0600, flushed) renamed over `hub.token`. Failures are
// left alone: the token then lasts for this session only.
void store_token(const fs::path& folder, const std::string& token) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  const fs::path temporary = folder / (std::string(kHubTokenFile) + ".tmp");
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool written =
      ::write(fd, token.data(), token.size()) == static_cast<ssize_t>(token.size());
  const bool flushed = written && ::fsync(fd) == 0;
  ::close(fd);
  if (flushed) ::rename(temporary.c_str(), (folder / kHubTokenFile).c_str());
}

// The token kept in the folder, or a new one (stored for the next session).
std::string hub_token(const fs::path& folder) {
  std::ifstream in(folder / kHubTokenFile, std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    // Read as text: bytes that are not UTF-8 could never travel in VESK_HOOK_TOKEN.
    const std::string whole = text.str();
    if (core::fs::is_valid_utf8(whole)) {
      std::string kept(core::text::trim(whole));
      if (!kept.empty()) return kept;
    }
  }
  std::string token = json::Uuid::v4().to_string();
  store_token(folder, token);
  return token;
}

std::string system_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// A listening Unix socket at `path` (mode 0600); throws std::runtime_error with the text.
int listen_unix(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) {
    throw std::runtime_error("the socket path " + path.string() +
                             " is longer than the system allows; use a shorter data folder");
  }
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(system_text(errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 || ::chmod(path.c_str(), 0600) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::runtime_error(system_text(error));
  }
  return fd;
}

}  // namespace

// ----- the hook queue

bool HookQueue::offer(rpc::HookReport report) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kRoomWait,
                    [&] { return closed_ || overflowed_ || reports_.size() < kCapacity; });
  if (closed_ || overflowed_) return false;
  if (reports_.size() >= kCapacity) {
    overflowed_ = true;
    changed_.notify_all();
    return false;
  }
  reports_.push_back(std::move(report));
  changed_.notify_all();
  return true;
}

void HookQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::vector<rpc::HookReport> HookQueue::take_all() {
  std::lock_guard lock(mutex_);
  std::vector<rpc::HookReport> out(std::make_move_iterator(reports_.begin()),
                                   std::make_move_iterator(reports_.end()));
  reports_.clear();
  changed_.notify_all();
  return out;
}

bool drain_hook_queue(HookQueue& queue, const std::string& session, uint32_t channel,
                      SessionOutput& output) {
  for (size_t sent = 0; sent < kReportsPerDrain; ++sent) {
    rpc::HookReport report;
    {
      std::lock_guard lock(queue.mutex_);
      if (queue.overflowed_) return false;
      if (queue.reports_.empty()) return true;
      report = std::move(queue.reports_.front());
      queue.reports_.pop_front();
      queue.changed_.notify_all();
    }
    if (!post_session_event(output, channel, rpc::event::AgentHook{session, report})) {
      std::lock_guard lock(queue.mutex_);
      queue.reports_.push_front(std::move(report));
      return false;
    }
  }
  return true;
}

// ----- routes and the tool bridge

struct HookHub::Routes {
  struct Pending {
    uint32_t channel = 0;
    std::shared_ptr<ReplySlot> slot;
  };
  std::mutex mutex;
  std::map<std::string, uint32_t> attachments;  // session ID -> channel
  std::map<std::string, Pending> pending;       // call ID -> where it went and its slot
};

json::Value desktop_silent_result() {
  json::Object text;
  text.append_new("type", json::Value("text"));
  text.append_new("text", json::Value(kDesktopSilentText));
  json::Object result;
  result.append_new("isError", json::Value(true));
  result.append_new("content", json::Value(json::Array{json::Value(std::move(text))}));
  return json::Value(std::move(result));
}

HookHub::~HookHub() = default;

const std::string& HookHub::token() const {
  static const std::string kNone;
  return state_ ? state_->token() : kNone;
}

// One attachment's membership: its queue, forwarded by the attachment, and its way out.
class HookHub::Joined final : public AttachmentHooks {
 public:
  Joined(HookHub& hub, std::string session, uint32_t channel)
      : hub_(hub), session_(std::move(session)), channel_(channel) {}
  bool forward(SessionOutput& output) override {
    return drain_hook_queue(*queue, session_, channel_, output);
  }
  std::vector<rpc::HookReport> leave() override {
    hub_.detach(session_, channel_);
    queue->close();
    return queue->take_all();
  }
  const std::shared_ptr<HookQueue> queue = std::make_shared<HookQueue>();

 private:
  HookHub& hub_;
  std::string session_;
  uint32_t channel_;
};

std::unique_ptr<AttachmentHooks> HookHub::join(const std::string& session, uint32_t channel) {
  auto joined = std::make_unique<Joined>(*this, session, channel);
  if (!running()) return joined;
  std::lock_guard lock(routes_->mutex);
  routes_->attachments.insert_or_assign(session, channel);
  state_->register_session(
      session, [queue = joined->queue](agents::HarnessId harness, const json::Value& payload) {
        return queue->offer(rpc::HookReport{harness, payload});
      });
  return joined;
}

void HookHub::detach(const std::string& session, uint32_t channel) {
  if (!running()) return;
  std::lock_guard lock(routes_->mutex);
  for (auto it = routes_->pending.begin(); it != routes_->pending.end();) {
    if (it->second.channel == channel) {
      it->second.slot->drop();
      it = routes_->pending.erase(it);
    } else {
      ++it;
    }
  }
  auto found = routes_->attachments.find(session);
  if (found != routes_->attachments.end() && found->second == channel) {
    routes_->attachments.erase(found);
    state_->forget_session(session);
  }
}

void HookHub::take_tool_reply(uint32_t channel, const json::Uuid& id, json::Value result) const {
  if (!running()) return;
  std::lock_guard lock(routes_->mutex);
  auto found = routes_->pending.find(id.to_string());
  if (found == routes_->pending.end() || found->second.channel != channel) return;
  found->second.slot->deliver(std::move(result));
  routes_->pending.erase(found);
}

std::shared_ptr<HookHub> run_hook_listener(const fs::path& folder,
                                           std::shared_ptr<SessionOutput> output,
                                           std::chrono::milliseconds reply_wait) {
  auto state = std::make_shared<agents::HubState>(hub_token(folder));
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::make_shared<HookHub>(error.message());
  const fs::path socket = folder / kHubSocketFile;
  std::unique_ptr<agents::HubListener> listener;
  try {
    // Each connection has a thread of its own: a report that waits for room in its session's
    // full queue holds no other session's hook.
    listener = std::make_unique<agents::HubListener>(
        listen_unix(socket), state,
        agents::HubListenerOptions{.same_user_only = true,
                                   .whole_hooks = agents::WholeHookEvents::OnTheirOwnThread});
  } catch (const std::exception& failure) {
    return std::make_shared<HookHub>(std::string(failure.what()));
  }
  std::shared_ptr<HookHub> hub(new HookHub());
  hub->socket_path_ = socket;
  hub->routes_ = std::make_shared<HookHub::Routes>();
  hub->state_ = state;
  hub->listener_ = std::move(listener);
  state->set_tool_handler([routes = hub->routes_, output, reply_wait](
                              const std::string& session, const std::string&,
                              const std::string& tool, const json::Value& arguments) {
    const json::Uuid id = json::Uuid::v4();
    const auto slot = std::make_shared<ReplySlot>();
    uint32_t channel = 0;
    {
      std::lock_guard lock(routes->mutex);
      auto found = routes->attachments.find(session);
      if (found == routes->attachments.end()) return desktop_silent_result();
      channel = found->second;
      routes->pending.insert_or_assign(id.to_string(), HookHub::Routes::Pending{channel, slot});
    }
    std::optional<json::Value> reply;
    if (post_session_event(*output, channel, rpc::event::AgentTool{session, id, tool, arguments})) {
      reply = slot->wait_until(Clock::now() + reply_wait);
    }
    {
      std::lock_guard lock(routes->mutex);
      routes->pending.erase(id.to_string());
    }
    return reply ? std::move(*reply) : desktop_silent_result();
  });
  return hub;
}

}  // namespace vesk::server
