// The daemon's line protocol: one compact JSON object per line, tagged by "type" (lower camel
// case variant names, snake_case fields). Clients write `Request`s, the daemon writes `Message`s.
//
//   Request                                          Message
//   hello       {token}                              created    {id, pid?}
//   create      {id="", cwd, program, args=[],       ok         {}
//                env=[[name,value]...]=[], cols,     error      {message}
//                rows, outside_app=false}            sessions   {ids}
//   write       {id, data}                           snapshot   {id, data, last_seq, pid?,
//                                                               cols=0, rows=0}
//   resize      {id, cols, rows}                     output     {id, seq, data}
//   attach      {id}                                 exit       {id, code?}
//   attachAfter {id, after_seq}                      foreground {id, group?}
//   kill        {id}                                 usage      {sessions: [SessionUsage]}
//   foreground  {id}                                 events     {events: [PendingEvent]}
//   list        {}                                   outside    {sessions: [OutsideSession]}
//   event       {session, harness, payload}
//   take        {session}
//   outside     {}
//   adopt       {session}
//   hibernate   {id}
//   wake        {id}
//   usage       {}
//   shutdown    {}
//
// Optional values (?) are always written, null for none, and may be missing when read. Unknown
// keys are skipped; a missing required key, a repeated key, a wrong type or range, an unknown
// tag and trailing text fail the whole line with the JSON reader's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "pty_daemon/records.hpp"

namespace vesk::pty_daemon {

namespace request {
struct Hello { std::string token; };
struct Create {
  std::string id;
  std::string cwd;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::tuple<std::string, std::string>> env;
  uint16_t cols = 0;
  uint16_t rows = 0;
  bool outside_app = false;
};
struct Write { std::string id; std::string data; };
struct Resize { std::string id; uint16_t cols = 0; uint16_t rows = 0; };
struct Attach { std::string id; };
struct AttachAfter { std::string id; uint32_t after_seq = 0; };
struct Kill { std::string id; };
struct Foreground { std::string id; };
struct List {};
struct Event { std::string session; std::string harness; std::string payload; };
struct Take { std::string session; };
struct Outside {};
struct Adopt { std::string session; };
struct Hibernate { std::string id; };
struct Wake { std::string id; };
struct Usage {};
struct Shutdown {};
}  // namespace request

struct Request
    : std::variant<request::Hello, request::Create, request::Write, request::Resize,
                   request::Attach, request::AttachAfter, request::Kill, request::Foreground,
                   request::List, request::Event, request::Take, request::Outside,
                   request::Adopt, request::Hibernate, request::Wake, request::Usage,
                   request::Shutdown> {
  using variant::variant;
};

namespace message {
struct Created { std::string id; std::optional<uint32_t> pid; };
struct Ok {};
struct Error { std::string message; };
struct Sessions { std::vector<std::string> ids; };
struct Snapshot {
  std::string id;
  std::string data;
  uint32_t last_seq = 0;
  std::optional<uint32_t> pid;
  // The terminal's size when the snapshot was taken; 0 from a daemon that does not say.
  uint16_t cols = 0;
  uint16_t rows = 0;
};
struct Output { std::string id; uint32_t seq = 0; std::string data; };
struct Exit { std::string id; std::optional<int32_t> code; };
struct Foreground { std::string id; std::optional<int32_t> group; };
struct Usage { std::vector<SessionUsage> sessions; };
struct Events { std::vector<PendingEvent> events; };
struct Outside { std::vector<OutsideSession> sessions; };
}  // namespace message

struct Message
    : std::variant<message::Created, message::Ok, message::Error, message::Sessions,
                   message::Snapshot, message::Output, message::Exit, message::Foreground,
                   message::Usage, message::Events, message::Outside> {
  using variant::variant;
};

VESK_JSON_ENUM(Request, .module("pty_daemon::protocol").tag("type")
    .rename(json::Rename::Camel).field_rename(json::Rename::Snake)
    .variants(
        VESK_STRUCT_ALT(request::Hello, VESK_FIELD(token)),
        VESK_STRUCT_ALT(request::Create, VESK_FIELD(id).defaulted(),
                 VESK_FIELD(cwd), VESK_FIELD(program),
                 VESK_FIELD(args).defaulted(),
                 VESK_FIELD(env).defaulted(),
                 VESK_FIELD(cols), VESK_FIELD(rows),
                 VESK_FIELD(outside_app).defaulted()),
        VESK_STRUCT_ALT(request::Write, VESK_FIELD(id), VESK_FIELD(data)),
        VESK_STRUCT_ALT(request::Resize, VESK_FIELD(id),
                 VESK_FIELD(cols), VESK_FIELD(rows)),
        VESK_STRUCT_ALT(request::Attach, VESK_FIELD(id)),
        VESK_STRUCT_ALT(request::AttachAfter, VESK_FIELD(id),
                 VESK_FIELD(after_seq)),
        VESK_STRUCT_ALT(request::Kill, VESK_FIELD(id)),
        VESK_STRUCT_ALT(request::Foreground, VESK_FIELD(id)),
        VESK_UNIT_ALT(request::List),
        VESK_STRUCT_ALT(request::Event, VESK_FIELD(session),
                 VESK_FIELD(harness), VESK_FIELD(payload)),
        VESK_STRUCT_ALT(request::Take, VESK_FIELD(session)),
        VESK_UNIT_ALT(request::Outside),
        VESK_STRUCT_ALT(request::Adopt, VESK_FIELD(session)),
        VESK_STRUCT_ALT(request::Hibernate, VESK_FIELD(id)),
        VESK_STRUCT_ALT(request::Wake, VESK_FIELD(id)),
        VESK_UNIT_ALT(request::Usage),
        VESK_UNIT_ALT(request::Shutdown)))

VESK_JSON_ENUM(Message, .module("pty_daemon::protocol").tag("type")
    .rename(json::Rename::Camel).field_rename(json::Rename::Snake)
    .variants(
        VESK_STRUCT_ALT(message::Created, VESK_FIELD(id), VESK_FIELD(pid)),
        VESK_UNIT_ALT(message::Ok),
        VESK_STRUCT_ALT(message::Error, VESK_FIELD(message)),
        VESK_STRUCT_ALT(message::Sessions, VESK_FIELD(ids)),
        VESK_STRUCT_ALT(message::Snapshot, VESK_FIELD(id),
                 VESK_FIELD(data),
                 VESK_FIELD(last_seq),
                 VESK_FIELD(pid),
                 VESK_FIELD(cols).defaulted(),
                 VESK_FIELD(rows).defaulted()),
        VESK_STRUCT_ALT(message::Output, VESK_FIELD(id), VESK_FIELD(seq),
                 VESK_FIELD(data)),
        VESK_STRUCT_ALT(message::Exit, VESK_FIELD(id), VESK_FIELD(code)),
        VESK_STRUCT_ALT(message::Foreground, VESK_FIELD(id),
                 VESK_FIELD(group)),
        VESK_STRUCT_ALT(message::Usage, VESK_FIELD(sessions)),
        VESK_STRUCT_ALT(message::Events, VESK_FIELD(events)),
        VESK_STRUCT_ALT(message::Outside, VESK_FIELD(sessions))))

// Both are read and written in many units: their codecs are compiled once, in protocol.cpp
// (requests) and protocol_message_codec.cpp (messages).
VESK_JSON_EXTERN_CODEC(Request);
VESK_JSON_EXTERN_CODEC(Message);

// The JSON text of one request or message, without the line feed.
std::string serialize_daemon_request(const Request& request);
std::string serialize_daemon_message(const Message& message);

// Reads one line (without its line end). Throws `json::Error`, whose text is the reason.
Request parse_daemon_request(std::string_view line);
Message parse_daemon_message(std::string_view line);
// As `parse_daemon_message`, for a line already checked as UTF-8 (by a `LineReader`).
Message parse_checked_daemon_message(std::string_view line);

// The text form for reports: `Error { message: "no session s1" }`, `Ok`,
// `Created { id: "s1", pid: Some(42) }`, `Events { events: [PendingEvent { harness: .. }] }`.
std::string render_message(const Message& message);

// The text of an error message, or none for another variant.
const std::string* error_text(const Message& message);

inline constexpr std::string_view kFellBehind = "terminal daemon client fell behind";

}  // namespace vesk::pty_daemon
