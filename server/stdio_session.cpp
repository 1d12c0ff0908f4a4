#include "server/stdio_session.hpp"

#include "core/failure/failure.hpp"
#include "server/host_hub.hpp"
#include "server/thread_scope.hpp"

namespace vesk::server {
namespace msg = rpc::message;

namespace {

constexpr size_t kMaxRunning = 8;
constexpr size_t kMaxUnacknowledged = 15;

// Everything the loop and its threads share.
struct Session {
  SessionParts& parts;
  ChannelTable channels;
  ThreadScope scope;
  std::atomic<size_t> in_flight{0};
};

rpc::ResponseResult internal(std::string message) {
  return rpc::RpcFailure{rpc::RpcFailureKind::Internal, std::move(message)};
}

// The worker of one admitted request: the reply, recorded first when the request is journaled,
// then sent on the request's channel.
void run_request(Session& session, const msg::Request& envelope, uint32_t channel) {
  rpc::ResponseResult reply = internal(core::background_task_text("the request did not run"));
  bool pending = false;
  try {
    auto dispatch = [&] { return dispatch_request(session.parts.host, envelope.request); };
    if (request_journaled(envelope.request)) {
      try {
        JournaledReply answer =
            answer_journaled(session.parts.journal, envelope.id, envelope.request, dispatch);
        reply = std::move(answer.reply);
        pending = answer.stored;
      } catch (const JournalRefusal& refusal) {
        reply = internal(refusal.message());
      }
    } else {
      reply = dispatch();
    }
  } catch (const std::exception& error) {
    reply = internal(core::background_task_text(core::error_message(error)));
  }
  --session.in_flight;
  SessionOutput& output = *session.parts.output;
  try {
    // Encoded before the output is taken: a large reply (a file's text) keeps neither the other
    // replies nor the session's reading waiting.
    EncodedBody body = encode_body(rpc::Message(std::move(reply)));
    std::lock_guard guard(output.mutex);
    output.write_frame(channel, std::move(body));
    if (pending) output.unacknowledged.push_back({output.last_sent, envelope.id});
  } catch (const rpc::FrameError&) {
    // The session loop sees the broken stream itself.
  }
}

// Admits the request, or answers the refusal at once. Runs on the session thread, which holds
// the output mutex.
void admit(Session& session, msg::Request envelope, uint32_t channel) {
  SessionOutput& output = *session.parts.output;
  const size_t before = session.in_flight++;
  if (before >= kMaxRunning || output.unacknowledged.size() > kMaxUnacknowledged) {
    --session.in_flight;
    output.write_frame(channel, rpc::Message(internal(kTooManyRequestsText)));
    return;
  }
  try {
    session.scope.spawn([&session, envelope = std::move(envelope), channel] {
      run_request(session, envelope, channel);
    });
  } catch (const std::exception& error) {
    --session.in_flight;
    output.write_frame(
        channel, rpc::Message(internal(core::background_task_text(core::error_message(error)))));
  }
}

void close_stream(Session& session, uint32_t channel) {
  SessionOutput& output = *session.parts.output;
  if (auto gate = output.gates.find(channel); gate != output.gates.end()) {
    gate->second->close();
    output.gates.erase(gate);
  }
  output.failed_streams.erase(channel);
  session.channels.close(channel);
}

// Opens a stream channel and starts its thread; terminals and tunnels get a credit gate.
template <class Start>
void open_stream(Session& session, uint32_t channel, bool gated, Start start) {
  SessionOutput& output = *session.parts.output;
  StreamContext stream{channel, session.channels.open(channel), session.parts.output};
  if (gated) {
    if (auto old = output.gates.find(channel); old != output.gates.end()) old->second->close();
    output.gates[channel] = std::make_shared<CreditGate>();
  }
  try {
    session.scope.spawn([stream, start] { start(stream); });
  } catch (const std::exception&) {
    // No thread serves the channel: the stream fails at once.
    close_stream(session, channel);
    output.write_frame(channel, rpc::Message(msg::StreamFailed{}));
  }
}

void add_credit(SessionOutput& output, uint32_t channel) {
  auto found = output.gates.find(channel);
  if (found == output.gates.end()) return;
  CreditGate& gate = *found->second;
  std::lock_guard guard(gate.mutex);
  if (gate.open && gate.credits < CreditGate::kWindow) {
    ++gate.credits;
    gate.wake.notify_one();
  }
}

// Routes one accepted frame's message. Throws rpc::FrameError to end the session.
void route(Session& session, rpc::Frame frame) {
  const uint32_t channel = frame.channel;
  auto& body = static_cast<rpc::Message::variant&>(frame.body);
  SessionOutput& output = *session.parts.output;
  if (std::holds_alternative<msg::Ping>(body)) {
    if (channel != 0) throw rpc::FrameError::invalid();
    output.write_frame(0, rpc::Message(msg::Pong{}));
    return;
  }
  if (channel == 0) throw rpc::FrameError::invalid();
  SessionStreams& streams = session.parts.streams;
  std::visit(
      [&](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, msg::Request>) {
          admit(session, std::move(m), channel);
        } else if constexpr (std::is_same_v<M, msg::WatchSubscribe>) {
          open_stream(session, channel, false,
                      [&streams, m](const StreamContext& s) { streams.watch(s, m); });
        } else if constexpr (std::is_same_v<M, msg::TerminalAttach>) {
          open_stream(session, channel, true,
                      [&streams, m](const StreamContext& s) { streams.terminal(s, m); });
        } else if constexpr (std::is_same_v<M, msg::TunnelOpen>) {
          open_stream(session, channel, true,
                      [&streams, m](const StreamContext& s) { streams.tunnel(s, m); });
        } else if constexpr (std::is_same_v<M, msg::WatchStop> ||
                             std::is_same_v<M, msg::StreamAbort> ||
                             std::is_same_v<M, msg::TerminalDetach>) {
          close_stream(session, channel);
        } else if constexpr (std::is_same_v<M, msg::StreamCredit>) {
          add_credit(output, channel);
        } else if constexpr (std::is_same_v<M, msg::TerminalWrite> ||
                             std::is_same_v<M, msg::TerminalResize> ||
                             std::is_same_v<M, msg::TerminalKill> ||
                             std::is_same_v<M, msg::TunnelData> ||
                             std::is_same_v<M, msg::TunnelClose>) {
          session.channels.pass(channel, ChannelInput(std::move(m)));
        } else if constexpr (std::is_same_v<M, msg::AgentToolReply>) {
          if (session.parts.host.hub) {
            session.parts.host.hub->take_tool_reply(channel, m.id, std::move(m.result));
          }
        } else {
          throw rpc::FrameError::invalid();
        }
      },
      body);
}

void session_loop(FrameReader& input, Session& session) {
  SessionOutput& output = *session.parts.output;
  for (;;) {
    std::optional<rpc::Frame> frame = input.read_frame();
    if (!frame) return;
    std::lock_guard guard(output.mutex);
    if (frame->seq != output.last_received + 1 || frame->ack < output.last_ack ||
        frame->ack > output.last_sent) {
      throw rpc::FrameError::invalid();
    }
    output.last_received = frame->seq;
    output.last_ack = frame->ack;
    while (!output.unacknowledged.empty() && output.unacknowledged.front().seq <= frame->ack) {
      forget_request(session.parts.journal, output.unacknowledged.front().request);
      output.unacknowledged.pop_front();
    }
    route(session, std::move(*frame));
  }
}

void end_streams(Session& session) {
  SessionOutput& output = *session.parts.output;
  {
    std::lock_guard guard(output.mutex);
    output.failed_streams.clear();
    for (auto& [channel, gate] : output.gates) gate->close();
    output.gates.clear();
  }
  session.channels.close_all();
}

}  // namespace

void SessionStreams::watch(const StreamContext&, const msg::WatchSubscribe&) {}
void SessionStreams::terminal(const StreamContext& stream, const msg::TerminalAttach&) {
  finish_stream(*stream.output, stream.channel);
}
void SessionStreams::tunnel(const StreamContext& stream, const msg::TunnelOpen&) {
  finish_stream(*stream.output, stream.channel);
}

bool request_journaled(const rpc::Request& request) {
  const auto& alt = static_cast<const rpc::Request::variant&>(request);
  if (const auto* worktree = std::get_if<rpc::request::Worktree>(&alt)) {
    return rpc::journaled(worktree->operation);
  }
  return !std::holds_alternative<rpc::request::Inspect>(alt) &&
         !std::holds_alternative<rpc::request::TerminalList>(alt);
}

void run_stdio_session(FrameReader& input, SessionParts& parts) {
  Session session{parts, {}, {}, {}};
  std::exception_ptr failure;
  try {
    session_loop(input, session);
  } catch (...) {
    failure = std::current_exception();
  }
  end_streams(session);
  session.scope.wait();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vesk::server
