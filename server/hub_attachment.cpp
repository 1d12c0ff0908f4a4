#include "server/hub_attachment.hpp"

#include <pthread.h>

#include <cstdio>
#include <thread>

#include "core/agents/harness.hpp"
#include "pty_daemon/client.hpp"

namespace vesk::server {

namespace {

// Forwards the queue's reports until it closes. A queue that overflowed, or a report that could
// not be sent, fails the stream it belongs to (the gate of this attachment, not a later one).
void forward_reports(HookQueue& queue, const std::string& session, uint32_t channel,
                     SessionOutput& output, const std::shared_ptr<CreditGate>& gate) {
  for (;;) {
    queue.wait_for_reports();
    if (queue.closed()) return;
    if (!drain_hook_queue(queue, session, channel, output)) {
      std::lock_guard lock(output.mutex);
      if (auto found = output.gates.find(channel);
          found != output.gates.end() && found->second == gate) {
        mark_stream_failed(output, channel);
      }
      return;
    }
  }
}

}  // namespace

void HubAttachedStreams::terminal(const StreamContext& stream,
                                  const rpc::message::TerminalAttach& attach) {
  if (!hub_->running()) return inner_.terminal(stream, attach);
  std::shared_ptr<CreditGate> gate;
  {
    std::lock_guard lock(stream.output->mutex);
    if (auto found = stream.output->gates.find(stream.channel);
        found != stream.output->gates.end()) {
      gate = found->second;
    }
  }
  const std::shared_ptr<HookQueue> queue = hub_->attach(attach.session, stream.channel);
  std::thread forwarder;
  try {
    forwarder = std::thread([&] {
      ::pthread_setname_np(::pthread_self(), "agent-hook-fwd");
      forward_reports(*queue, attach.session, stream.channel, *stream.output, gate);
    });
  } catch (const std::system_error&) {
    // Without a forwarder the reports stay queued and go back to the daemon below.
  }
  auto finish = [&] {
    hub_->detach(attach.session, stream.channel);
    queue->close();
    if (forwarder.joinable()) forwarder.join();
    for (const rpc::HookReport& report : queue->take_all()) {
      const bool returned = pty_daemon::deliver_hook_to_daemon(
          daemon_folder_, attach.session,
          std::string(core::agents::harness_program(report.harness)),
          core::json::to_string(report.payload));
      if (!returned) std::fputs("Could not return a pending hook to the terminal daemon\n", stderr);
    }
  };
  try {
    inner_.terminal(stream, attach);
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void HubAttachedStreams::agent_tool_reply(uint32_t channel, rpc::message::AgentToolReply reply) {
  hub_->take_tool_reply(channel, reply.id, std::move(reply.result));
}

}  // namespace vesk::server
