// The bridge's wire form, one record per frame kind.
//
//   call     {"id": N, "cmd": "get_config", "args": {...}}
//   answer   {"id": N, "ok": true, "data": ...}  or  {"id": N, "ok": false, "error": ...}
//   event    {"event": "config-changed", "payload": ..., "target": "main"}
//   channel  {"channel": N, "index": I, "data": ...}  ...  {"channel": N, "index": I, "end": true}
//   bytes    binary: byte 1, channel and index as u32 little-endian, then the raw bytes
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace vesk::desktop::shell {
namespace json = vesk::core::json;

struct CallFrame {
  uint64_t id = 0;
  std::string cmd;
  json::Value args;
};
VESK_JSON_RECORD(CallFrame, .module("vesk_ide_lib::shell::frames").doc(" A call of the page.")
    .fields(VESK_FIELD(id), VESK_FIELD(cmd), VESK_FIELD(args).defaulted()))

struct AnswerFrame {
  uint64_t id = 0;
  bool ok = true;
  std::optional<json::Value> data;
  std::optional<json::Value> error;
};
VESK_JSON_RECORD(AnswerFrame, .module("vesk_ide_lib::shell::frames").doc(" The answer to one call.")
    .fields(VESK_FIELD(id), VESK_FIELD(ok), VESK_FIELD(data).skip_if_none(), VESK_FIELD(error).skip_if_none()))

struct EventFrame {
  std::string event;
  json::Value payload;
  std::optional<std::string> target;
};
VESK_JSON_RECORD(EventFrame, .module("vesk_ide_lib::shell::frames").doc(" An event pushed to the page.")
    .fields(VESK_FIELD(event), VESK_FIELD(payload), VESK_FIELD(target).skip_if_none()))

struct ChannelFrame {
  uint32_t channel = 0;
  uint32_t index = 0;
  std::optional<json::Value> data;
  bool end = false;
};
VESK_JSON_RECORD(ChannelFrame, .module("vesk_ide_lib::shell::frames").doc(" One message of a channel, or its end.")
    .fields(VESK_FIELD(channel), VESK_FIELD(index), VESK_FIELD(data).skip_if_none(),
            VESK_FIELD(end).defaulted().skip_if_false()))

// The `id` of a call frame that the reader refused (trailing text, a bad escape, `NaN`, nesting
// past the reader's limit...), when the frame's top-level object still holds one as an unsigned
// integer (a leading byte-order mark skipped); none otherwise. Reads without a depth limit, so
// nesting cannot hide the id.
std::optional<uint64_t> readable_call_id(std::string_view text);

// The binary frame of raw channel bytes.
std::string bytes_frame(uint32_t channel, uint32_t index, std::span<const uint8_t> bytes);

}  // namespace vesk::desktop::shell
