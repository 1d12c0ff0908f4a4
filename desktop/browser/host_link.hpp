// The link to one running browser host: a private folder `browser-<pid>-<n>` (0700) in the
// instance socket folder holding the frame file "frames" (0600) and the host's "cache"; a Unix
// socket "host.sock" there, bound under umask 077, that takes only the connection whose peer is
// the spawned host and is unlinked once it has; lines of JSON both ways (browser_protocol).
//
//   auto link = HostLink::launch({program, instance_socket_folder()}, listener);
//   link->send(to_host::CreatePage{1});
//   link->copy_frame(slot, width, height, pixels);
//
// The thread "browser-link" hands every message, then once the link-closed notice, to the
// listener it holds weakly. Dropping the last reference ends the link: "shutdown" when still open,
// up to the grace time for the host to exit, then its process group is killed; the frame memory
// is released and the folder removed. A failed launch leaves nothing behind.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "browser_protocol/messages.hpp"
#include "desktop/browser/frame_buffer.hpp"
#include "desktop/browser/host_link_error.hpp"

namespace vesk::desktop::browser {

// Receives the host's messages on the thread "browser-link", in arrival order.
class LinkListener {
 public:
  virtual ~LinkListener() = default;
  virtual void on_host_message(const browser_protocol::FromHost& message) = 0;
  // Once, after the last message: the stream ended or a line could not be read.
  virtual void on_link_closed() = 0;
};

struct LinkTimes {
  std::chrono::milliseconds connect{20'000};
  std::chrono::milliseconds poll{20};
  std::chrono::milliseconds shutdown_grace{3'000};
};

struct LinkLaunch {
  std::filesystem::path program;  // vesk-browser-host
  // The private folder that holds the link folder: the instance socket folder
  // (desktop/shell's instance_socket_folder), short enough for the socket's path.
  std::filesystem::path parent;
  LinkTimes times;
};

struct LinkConnection;

class HostLink {
 public:
  // Makes the folder, the frame memory and the socket, starts the host (its own process group,
  // standard input from /dev/null) and waits for it to connect. Throws HostLinkError.
  static std::shared_ptr<HostLink> launch(const LinkLaunch& how,
                                          std::weak_ptr<LinkListener> listener);
  ~HostLink();
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;

  // One message and its line feed, from any thread. Throws HostLinkError (Closed, Link).
  void send(const browser_protocol::ToHost& message);
  // Throws HostLinkError (FrameMemory).
  void copy_frame(uint8_t slot, uint32_t width, uint32_t height, std::vector<uint8_t>& into);
  // False once the link is closed or the host has ended.
  bool is_host_running();

  const std::filesystem::path& folder() const { return folder_; }
  pid_t host_pid() const { return pid_; }

 private:
  HostLink(std::filesystem::path folder, std::unique_ptr<FrameBuffer> frames, pid_t pid,
           std::shared_ptr<LinkConnection> connection, LinkTimes times);

  std::filesystem::path folder_;
  std::unique_ptr<FrameBuffer> frames_;
  std::shared_ptr<LinkConnection> connection_;
  LinkTimes times_;
  std::mutex writer_lock_;
  std::mutex process_lock_;
  pid_t pid_;
};

}  // namespace vesk::desktop::browser
