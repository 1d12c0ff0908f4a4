#include "server/session_output.hpp"

#include <chrono>
#include <utility>

#include "server/frame_io.hpp"

namespace vesk::server {

void CreditGate::close() {
  std::lock_guard guard(mutex);
  open = false;
  wake.notify_all();
}

void SessionOutput::write_frame(uint32_t channel, rpc::Message body) { write_frame(channel, encode_body(body)); }

void SessionOutput::write_frame(uint32_t channel, EncodedBody body) {
  const uint64_t seq = last_sent + 1;
  const bool response = body.response;
  EncodedFrame bytes;
  try {
    bytes = frame_around(channel, seq, last_received, std::move(body), frame_limit_);
  } catch (const rpc::FrameError& error) {
    if (error.kind() != rpc::FrameErrorKind::TooLarge || !response) throw;
    const rpc::Frame failure{channel, seq, last_received,
                             rpc::ResponseResult(rpc::RpcFailure{rpc::RpcFailureKind::Internal,
                                                                 "The remote response exceeds the frame limit."})};
    bytes = encode_frame_within(failure, frame_limit_);
  }
  write_locked(fd_, bytes);
  last_sent = seq;
}

void mark_stream_failed(SessionOutput& output, uint32_t channel) {
  auto found = output.gates.find(channel);
  if (found == output.gates.end()) return;
  found->second->close();
  output.gates.erase(found);
  output.failed_streams.insert(channel);
}

bool post_session_event(SessionOutput& output, uint32_t channel, rpc::ServerEvent event) {
  std::shared_ptr<CreditGate> gate;
  {
    std::lock_guard guard(output.mutex);
    const auto& alt = static_cast<const rpc::ServerEvent::variant&>(event);
    if (std::holds_alternative<rpc::event::WatchChanged>(alt) ||
        std::holds_alternative<rpc::event::WatchError>(alt)) {
      try {
        output.write_frame(channel, rpc::Message(std::move(event)));
        return true;
      } catch (const rpc::FrameError&) {
        return false;
      }
    }
    auto found = output.gates.find(channel);
    if (found == output.gates.end()) return false;
    gate = found->second;
  }
  bool took = false;
  {
    std::unique_lock lock(gate->mutex);
    gate->wake.wait_for(lock, std::chrono::seconds(5),
                        [&] { return !gate->open || gate->credits > 0; });
    if (gate->open && gate->credits > 0) {
      --gate->credits;
      took = true;
    }
  }
  std::lock_guard guard(output.mutex);
  auto found = output.gates.find(channel);
  if (found == output.gates.end() || found->second != gate) return false;
  if (!took) {
    mark_stream_failed(output, channel);
    return false;
  }
  try {
    output.write_frame(channel, rpc::Message(std::move(event)));
    return true;
  } catch (const rpc::FrameError&) {
    mark_stream_failed(output, channel);
    return false;
  }
}

void finish_stream(SessionOutput& output, uint32_t channel) {
  std::lock_guard guard(output.mutex);
  if (auto found = output.gates.find(channel); found != output.gates.end()) {
    found->second->close();
    output.gates.erase(found);
  }
  if (output.failed_streams.erase(channel) == 0) return;
  try {
    output.write_frame(channel, rpc::Message(rpc::message::StreamFailed{}));
  } catch (const rpc::FrameError&) {
  }
}

}  // namespace vesk::server
