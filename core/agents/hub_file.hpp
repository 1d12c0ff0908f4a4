// The hub file `hub.json` in the program's home: how the running hub publishes its port and token,
// and how a client started by an agent tool finds the hub.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/agents/hook_hub.hpp"
#include "core/agents/hub_records.hpp"

namespace vesk::core::agents {

inline constexpr const char* kHubFileName = "hub.json";

class HubFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes the compact `{"port":N,"token":"..."}` through a unique temporary file beside `path`, mode
// 0600 in folders created 0700. Throws HubFileError.
void write_hub_file(const std::filesystem::path& path, uint16_t port, const std::string& token);

// Reads the whole file as `Published`. Throws HubFileError (unreadable) or json::Error.
Published read_hub_file(const std::filesystem::path& path);

// Writes the hub file of a listening hub and remembers it for the session environment; a hub that
// does not listen writes nothing. Throws HubFileError.
void publish_hub_file(Hub& hub, const std::filesystem::path& path);

// The hub as a client finds it: the file named by VESK_HUB_FILE when it reads, else
// VESK_HOOK_PORT (decimal, an optional "+") with VESK_HOOK_TOKEN, else none.
std::optional<Published> resolve_hub_address();

}  // namespace vesk::core::agents
