// Stream channels of a vesk-server session as a test's desktop reads them: attaching to a host
// terminal and reading its text, returning one credit per event as the desktop does.
//
//   const uint32_t channel = testing::attach_terminal(server, "s1");
//   testing::read_terminal_until(server, channel, "ready");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/server_client.hpp"

namespace vesk::testing {

// The body of the next frame on `channel`, skipping frames of other channels; none once the
// server's output ended.
std::optional<rpc::Message> read_on_channel(ServerClient& server, uint32_t channel);

// The messages on `channel` until the server answers a ping: what the stream still sent.
// Throws std::runtime_error when the server's output ends first.
std::vector<rpc::Message> rest_of_channel(ServerClient& server, uint32_t channel);

// Sends `terminalAttach` for `session` on a fresh channel and returns the channel.
uint32_t attach_terminal(ServerClient& server, const std::string& session, uint32_t after_seq = 0,
                         uint16_t cols = 80, uint16_t rows = 24);

// Reads the channel's terminal snapshot and output, returning a credit for every event, until
// their text contains `needle`; returns the text read. Throws std::runtime_error when the stream
// ends, fails or reports an error first.
std::string read_terminal_until(ServerClient& server, uint32_t channel, std::string_view needle);

}  // namespace vesk::testing
