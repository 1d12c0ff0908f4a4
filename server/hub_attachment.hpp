// Terminal attachments joined to the session's hook hub. While the host's terminal stream serves
// an attachment, its session's hook reports are forwarded to the desktop as `agentHook` on the
// attachment's channel and tool calls go out there as `agentTool`; when the attachment ends, the
// reports still queued go back to the terminal daemon, which replays them to the next attachment.
// A hook queue that overflowed ends the stream as failed, so the desktop attaches again.
#pragma once

#include <filesystem>
#include <memory>

#include "server/host_hub.hpp"
#include "server/stdio_session.hpp"

namespace vesk::server {

class HubAttachedStreams final : public SessionStreams {
 public:
  // `inner` serves the streams; `daemon_folder` is the terminal daemon that takes hooks back.
  HubAttachedStreams(SessionStreams& inner, std::shared_ptr<HookHub> hub,
                     std::filesystem::path daemon_folder)
      : inner_(inner), hub_(std::move(hub)), daemon_folder_(std::move(daemon_folder)) {}

  void watch(const StreamContext& stream, const rpc::message::WatchSubscribe& subscribe) override {
    inner_.watch(stream, subscribe);
  }
  void terminal(const StreamContext& stream, const rpc::message::TerminalAttach& attach) override;
  void tunnel(const StreamContext& stream, const rpc::message::TunnelOpen& open) override {
    inner_.tunnel(stream, open);
  }
  void agent_tool_reply(uint32_t channel, rpc::message::AgentToolReply reply) override;

 private:
  SessionStreams& inner_;
  std::shared_ptr<HookHub> hub_;
  std::filesystem::path daemon_folder_;
};

}  // namespace vesk::server
