// The title stream of one Codex thread: a WebSocket JSON-RPC client of the Codex app server named
// by an endpoint file. It initializes, reads the thread's name, follows rename notifications and
// hands each new name to the session's title sink. Every failure is dropped and the connection
// remade after up to 1 s, while the endpoint stays valid.
#pragma once

#include <filesystem>
#include <string>

#include "desktop/agents/stop_channel.hpp"
#include "desktop/agents/title_sink.hpp"

namespace vesk::desktop::agents {

// The version the client names in its `initialize` request.
inline constexpr std::string_view kClientVersion = "0.9.16";

// Follows `thread_id`'s name until `stop` is signalled or the endpoint is missing or invalid when
// a connection is (re)made. Waits are bounded (1 s connect, read and write; 5 s initialization),
// so a stop is seen within about a second.
void run_codex_title_stream(const std::filesystem::path& endpoint_path,
                            const std::string& thread_id, StopReceiver& stop, TitleSink target);

}  // namespace vesk::desktop::agents
