// The three records that travel inside daemon messages. Fields are snake_case on the wire and
// every one of them is required.
#pragma once

#include <cstdint>
#include <string>

#include "core/json/json.hpp"

namespace vesk::pty_daemon {
namespace json = vesk::core::json;

// One stored hook event, as `take` hands it out.
struct PendingEvent {
  std::string harness;
  std::string payload;  // the hook event's JSON as received, never parsed
  bool operator==(const PendingEvent&) const = default;
};
VESK_JSON_RECORD(PendingEvent, .module("pty_daemon::protocol").rename(json::Rename::Snake)
    .fields(VESK_FIELD(harness), VESK_FIELD(payload)))

// A session created with `outside_app` and not yet adopted.
struct OutsideSession {
  std::string id;
  std::string cwd;
  std::string program;
  bool operator==(const OutsideSession&) const = default;
};
VESK_JSON_RECORD(OutsideSession, .module("pty_daemon::protocol").rename(json::Rename::Snake)
    .fields(VESK_FIELD(id), VESK_FIELD(cwd), VESK_FIELD(program)))

// One running session's memory (KiB) and processor time (milliseconds), its process tree summed.
struct SessionUsage {
  std::string id;
  uint64_t memory_kib = 0;
  uint64_t cpu_millis = 0;
  bool operator==(const SessionUsage&) const = default;
};
VESK_JSON_RECORD(SessionUsage, .module("pty_daemon::protocol").rename(json::Rename::Snake)
    .fields(VESK_FIELD(id), VESK_FIELD(memory_kib), VESK_FIELD(cpu_millis)))

}  // namespace vesk::pty_daemon
