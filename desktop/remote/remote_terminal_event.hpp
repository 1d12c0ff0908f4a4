// What an SSH console sends the front end on its output channel: numbered chunks of output, then
// the exit of `ssh` (its code, or none).
//
//   {"kind":"data","seq":1,"bytes":[104,105]}   {"kind":"exit","code":null}
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::desktop::remote {

namespace remote_terminal_event {
struct Data {
  uint32_t seq = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const Data&) const = default;
};
struct Exit {
  std::optional<uint32_t> code;
  bool operator==(const Exit&) const = default;
};
}  // namespace remote_terminal_event

struct RemoteTerminalEvent
    : std::variant<remote_terminal_event::Data, remote_terminal_event::Exit> {
  using variant::variant;
};
// clang-format off
VESK_JSON_ENUM(RemoteTerminalEvent, .module("vesk_ide_lib::remote::terminal")
    .field_rename(::vesk::core::json::Rename::Camel)
    .tag("kind")
    .variants(
        VESK_STRUCT_ALT(remote_terminal_event::Data, VESK_FIELD(seq), VESK_FIELD(bytes)),
        VESK_STRUCT_ALT(remote_terminal_event::Exit, VESK_FIELD(code))))
// clang-format on

}  // namespace vesk::desktop::remote
