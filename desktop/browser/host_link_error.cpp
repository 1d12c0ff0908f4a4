#include "desktop/browser/host_link_error.hpp"

#include <sys/wait.h>

#include "browser_protocol/frame_slots.hpp"

namespace vesk::desktop::browser {

FrameError FrameError::memory(const std::string& why) {
  return {Kind::Memory, "frame memory: " + why};
}
FrameError FrameError::released() {
  return memory("the frame memory is released");
}
FrameError FrameError::no_such_slot(uint32_t slot) {
  return {Kind::NoSuchSlot, "slot " + std::to_string(slot) + " does not exist"};
}
FrameError FrameError::too_large(uint64_t bytes) {
  return {Kind::TooLarge, "a " + std::to_string(bytes) + " byte frame does not fit a slot of " +
                              std::to_string(browser_protocol::kSlotBytes) + " bytes"};
}

HostLinkError HostLinkError::start(const std::string& why) {
  return {Kind::Start, "the browser host could not be started: " + why};
}
HostLinkError HostLinkError::connect_timeout(uint64_t seconds) {
  return {Kind::ConnectTimeout,
          "the browser host did not connect within " + std::to_string(seconds) + " seconds"};
}
HostLinkError HostLinkError::exited_before_connect(int wait_status) {
  return {Kind::ExitedBeforeConnect,
          "the browser host exited before it connected (" + exit_status_text(wait_status) + ")",
          WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1};
}
HostLinkError HostLinkError::link(const std::string& why) {
  return {Kind::Link, "link to the browser host: " + why};
}
HostLinkError HostLinkError::frame_memory(const FrameError& error) {
  return {Kind::FrameMemory, error.what()};
}
HostLinkError HostLinkError::closed() {
  return {Kind::Closed, "the link to the browser host is closed"};
}

std::string exit_status_text(int wait_status) {
  if (WIFSIGNALED(wait_status)) return "signal: " + std::to_string(WTERMSIG(wait_status));
  return "exit code: " + std::to_string(WEXITSTATUS(wait_status));
}

}  // namespace vesk::desktop::browser
