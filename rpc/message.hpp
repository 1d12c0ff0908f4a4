// The frame body of the remote protocol and the message it carries.
//
// A frame carries one `Frame` {channel, seq, ack, body}; its body is a `Message`, adjacently
// tagged by "type" with its content under "data":
//   {"channel":3,"seq":9,"ack":4,"body":{"type":"terminalResize","data":{"cols":120,"rows":40}}}
// Unit messages are written with "type" alone ({"type":"ping"}); contents are objects only. The
// hello opens every connection on channel 0 in both directions; a request travels on a channel
// of its own and its response comes back on that channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/uuid.hpp"
#include "rpc/request.hpp"
#include "rpc/rpc_failure.hpp"
#include "rpc/server_event.hpp"
#include "rpc/variant_members.hpp"

namespace vesk::rpc {

inline constexpr uint32_t kProtocolVersion = 5;

// What a response answers: {"Ok": <the request's result, any JSON>} or {"Err": RpcFailure}.
struct ResponseResult : std::variant<core::json::Value, RpcFailure> {
  using variant::variant;
  bool operator==(const ResponseResult& other) const {
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
  }
};
VESK_JSON_ENUM(ResponseResult,
    .module("vesk_server::rpc")
    .variants(::vesk::core::json::newtype<core::json::Value>("Ok").rename("Ok"),
              ::vesk::core::json::newtype<RpcFailure>("Err").rename("Err")))

namespace message {

// The first frame in each direction. The server names its request journal; the desktop does not.
struct Hello {
  uint32_t version = kProtocolVersion;
  std::optional<core::json::Uuid> journal;  // left out when absent
  bool operator==(const Hello&) const = default;
};

struct Ping {
  bool operator==(const Ping&) const = default;
};
struct Pong {
  bool operator==(const Pong&) const = default;
};

struct Request {
  core::json::Uuid id;
  ::vesk::rpc::Request request;
  bool operator==(const Request&) const = default;
};

struct WatchSubscribe {
  std::string path;
  bool operator==(const WatchSubscribe&) const = default;
};

// Unit messages act on the stream their channel names.
struct WatchStop {
  bool operator==(const WatchStop&) const = default;
};
struct StreamCredit {
  bool operator==(const StreamCredit&) const = default;
};
struct TunnelCredit {
  bool operator==(const TunnelCredit&) const = default;
};
struct StreamAbort {
  bool operator==(const StreamAbort&) const = default;
};
struct StreamFailed {
  bool operator==(const StreamFailed&) const = default;
};

// Attaches the channel to a host terminal session, replaying what follows output `after_seq`.
struct TerminalAttach {
  std::string session;
  uint32_t after_seq = 0;
  uint16_t cols = 0;
  uint16_t rows = 0;
  bool operator==(const TerminalAttach&) const = default;
};

struct TerminalWrite {
  std::string data;
  bool operator==(const TerminalWrite&) const = default;
};

struct TerminalResize {
  uint16_t cols = 0;
  uint16_t rows = 0;
  bool operator==(const TerminalResize&) const = default;
};

struct TerminalKill {
  bool operator==(const TerminalKill&) const = default;
};
struct TerminalDetach {
  bool operator==(const TerminalDetach&) const = default;
};

struct TunnelOpen {
  uint16_t port = 0;
  bool operator==(const TunnelOpen&) const = default;
};

struct TunnelData {
  std::vector<uint8_t> data;  // one JSON integer per byte
  bool operator==(const TunnelData&) const = default;
};

struct TunnelClose {
  bool operator==(const TunnelClose&) const = default;
};

// The desktop's answer to the agentTool event of the same id.
struct AgentToolReply {
  core::json::Uuid id;
  core::json::Value result;  // required: null is a value
  bool operator==(const AgentToolReply&) const = default;
};

}  // namespace message

struct Message
    : std::variant<message::Hello, message::Ping, message::Pong, message::Request,
                   ResponseResult, ServerEvent, message::WatchSubscribe, message::WatchStop,
                   message::StreamCredit, message::TunnelCredit, message::StreamAbort,
                   message::StreamFailed, message::TerminalAttach, message::TerminalWrite,
                   message::TerminalResize, message::TerminalKill, message::TerminalDetach,
                   message::TunnelOpen, message::TunnelData, message::TunnelClose,
                   message::AgentToolReply> {
  using variant::variant;
  VESK_RPC_VARIANT_MEMBERS(Message);
};

VESK_JSON_ENUM(Message,
    .module("vesk_server::rpc")
    .tag("type")
    .content("data")
    .object_contents()
    .variants(
        VESK_STRUCT_ALT(message::Hello, VESK_FIELD(version), VESK_FIELD(journal).skip_if_none()),
        VESK_UNIT_ALT(message::Ping),
        VESK_UNIT_ALT(message::Pong),
        VESK_STRUCT_ALT(message::Request, VESK_FIELD(id), VESK_FIELD(request)),
        ::vesk::core::json::newtype<ResponseResult>("Response"),
        ::vesk::core::json::newtype<ServerEvent>("Event"),
        VESK_STRUCT_ALT(message::WatchSubscribe, VESK_FIELD(path)),
        VESK_UNIT_ALT(message::WatchStop),
        VESK_UNIT_ALT(message::StreamCredit),
        VESK_UNIT_ALT(message::TunnelCredit),
        VESK_UNIT_ALT(message::StreamAbort),
        VESK_UNIT_ALT(message::StreamFailed),
        VESK_STRUCT_ALT(message::TerminalAttach, VESK_FIELD(session),
                        VESK_FIELD(after_seq).rename("after_seq"), VESK_FIELD(cols),
                        VESK_FIELD(rows)),
        VESK_STRUCT_ALT(message::TerminalWrite, VESK_FIELD(data)),
        VESK_STRUCT_ALT(message::TerminalResize, VESK_FIELD(cols), VESK_FIELD(rows)),
        VESK_UNIT_ALT(message::TerminalKill),
        VESK_UNIT_ALT(message::TerminalDetach),
        VESK_STRUCT_ALT(message::TunnelOpen, VESK_FIELD(port)),
        VESK_STRUCT_ALT(message::TunnelData, VESK_FIELD(data)),
        VESK_UNIT_ALT(message::TunnelClose),
        VESK_STRUCT_ALT(message::AgentToolReply, VESK_FIELD(id), VESK_FIELD(result))))

// One frame's body.
struct Frame {
  uint32_t channel = 0;
  uint64_t seq = 0;
  uint64_t ack = 0;
  Message body;
  bool operator==(const Frame&) const = default;
};
VESK_JSON_RECORD(Frame,
    .module("vesk_server::rpc")
    .fields(VESK_FIELD(channel), VESK_FIELD(seq), VESK_FIELD(ack), VESK_FIELD(body)))

// Compiled once, in message_codec.cpp.
VESK_JSON_EXTERN_CODEC(Message);
VESK_JSON_EXTERN_CODEC(Frame);

}  // namespace vesk::rpc
