// The daemon's line protocol: one compact JSON object per line, tagged by "type" (lower camel
// case variant names, snake_case fields). Clients write `Request`s, the daemon writes `Message`s.
//
//   Request                                          Message
//   hello       {token}                              created    {id, pid?}
//   create      {id="", cwd, program, args=[],       ok         {}
//                env=[[name,value]...]=[], cols,     error      {message}
//                rows, outside_app=false}            sessions   {ids}
//   write       {id, data}                           snapshot   {id, data, last_seq, pid?}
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

#define VESK_REQ(Alt, ...) json::structv<request::Alt>(#Alt, __VA_ARGS__)
VESK_JSON_ENUM(Request, .module("pty_daemon::protocol").tag("type")
    .rename(json::Rename::Camel).field_rename(json::Rename::Snake)
    .variants(
        VESK_REQ(Hello, VESK_ALT_FIELD(request::Hello, token)),
        VESK_REQ(Create, VESK_ALT_FIELD(request::Create, id).defaulted(),
                 VESK_ALT_FIELD(request::Create, cwd), VESK_ALT_FIELD(request::Create, program),
                 VESK_ALT_FIELD(request::Create, args).defaulted(),
                 VESK_ALT_FIELD(request::Create, env).defaulted(),
                 VESK_ALT_FIELD(request::Create, cols), VESK_ALT_FIELD(request::Create, rows),
                 VESK_ALT_FIELD(request::Create, outside_app).defaulted()),
        VESK_REQ(Write, VESK_ALT_FIELD(request::Write, id), VESK_ALT_FIELD(request::Write, data)),
        VESK_REQ(Resize, VESK_ALT_FIELD(request::Resize, id),
                 VESK_ALT_FIELD(request::Resize, cols), VESK_ALT_FIELD(request::Resize, rows)),
        VESK_REQ(Attach, VESK_ALT_FIELD(request::Attach, id)),
        VESK_REQ(AttachAfter, VESK_ALT_FIELD(request::AttachAfter, id),
                 VESK_ALT_FIELD(request::AttachAfter, after_seq)),
        VESK_REQ(Kill, VESK_ALT_FIELD(request::Kill, id)),
        VESK_REQ(Foreground, VESK_ALT_FIELD(request::Foreground, id)),
        json::unit<request::List>("List"),
        VESK_REQ(Event, VESK_ALT_FIELD(request::Event, session),
                 VESK_ALT_FIELD(request::Event, harness), VESK_ALT_FIELD(request::Event, payload)),
        VESK_REQ(Take, VESK_ALT_FIELD(request::Take, session)),
        json::unit<request::Outside>("Outside"),
        VESK_REQ(Adopt, VESK_ALT_FIELD(request::Adopt, session)),
        VESK_REQ(Hibernate, VESK_ALT_FIELD(request::Hibernate, id)),
        VESK_REQ(Wake, VESK_ALT_FIELD(request::Wake, id)),
        json::unit<request::Usage>("Usage"),
        json::unit<request::Shutdown>("Shutdown")))
#undef VESK_REQ

#define VESK_MSG(Alt, ...) json::structv<message::Alt>(#Alt, __VA_ARGS__)
VESK_JSON_ENUM(Message, .module("pty_daemon::protocol").tag("type")
    .rename(json::Rename::Camel).field_rename(json::Rename::Snake)
    .variants(
        VESK_MSG(Created, VESK_ALT_FIELD(message::Created, id),
                 VESK_ALT_FIELD(message::Created, pid)),
        json::unit<message::Ok>("Ok"),
        VESK_MSG(Error, VESK_ALT_FIELD(message::Error, message)),
        VESK_MSG(Sessions, VESK_ALT_FIELD(message::Sessions, ids)),
        VESK_MSG(Snapshot, VESK_ALT_FIELD(message::Snapshot, id),
                 VESK_ALT_FIELD(message::Snapshot, data),
                 VESK_ALT_FIELD(message::Snapshot, last_seq),
                 VESK_ALT_FIELD(message::Snapshot, pid)),
        VESK_MSG(Output, VESK_ALT_FIELD(message::Output, id), VESK_ALT_FIELD(message::Output, seq),
                 VESK_ALT_FIELD(message::Output, data)),
        VESK_MSG(Exit, VESK_ALT_FIELD(message::Exit, id), VESK_ALT_FIELD(message::Exit, code)),
        VESK_MSG(Foreground, VESK_ALT_FIELD(message::Foreground, id),
                 VESK_ALT_FIELD(message::Foreground, group)),
        VESK_MSG(Usage, VESK_ALT_FIELD(message::Usage, sessions)),
        VESK_MSG(Events, VESK_ALT_FIELD(message::Events, events)),
        VESK_MSG(Outside, VESK_ALT_FIELD(message::Outside, sessions))))
#undef VESK_MSG

// The JSON text of one request or message, without the line feed.
std::string serialize_daemon_request(const Request& request);
std::string serialize_daemon_message(const Message& message);

// Reads one line (without its line end). Throws `json::Error`, whose text is the reason.
Request parse_daemon_request(std::string_view line);
Message parse_daemon_message(std::string_view line);

// The text form for reports: `Error { message: "no session s1" }`, `Ok`,
// `Created { id: "s1", pid: Some(42) }`, `Events { events: [PendingEvent { harness: .. }] }`.
std::string render_message(const Message& message);

// The text of an error message, or none for another variant.
const std::string* error_text(const Message& message);

inline constexpr std::string_view kFellBehind = "terminal daemon client fell behind";

}  // namespace vesk::pty_daemon
