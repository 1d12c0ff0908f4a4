// The ways an MCP session reaches its server: a started command over its standard input and
// output, Streamable HTTP (one POST per message), and the legacy HTTP with an event stream.
#pragma once

#include <filesystem>
#include <memory>

#include "desktop/bots/mcp/session.hpp"

namespace vesk::desktop::bots {

// The entry's command started in `folder`, in its own process group, with only PATH, HOME,
// USERPROFILE, SystemRoot, WINDIR, TMPDIR, TEMP, TMP and LANG of the program's environment plus
// the entry's `env`. Throws McpError.
std::unique_ptr<McpTransport> open_mcp_stdio(const std::filesystem::path& folder,
                                             const json::Value& entry);
// The entry's `url` and `headers`, checked. Throws McpError.
std::unique_ptr<McpTransport> open_mcp_streamable_http(const json::Value& entry);
// The event stream of the entry's `url` opened and its endpoint received. Throws McpError.
std::unique_ptr<McpTransport> open_mcp_legacy(const json::Value& entry, const McpLimit& limit);

}  // namespace vesk::desktop::bots
