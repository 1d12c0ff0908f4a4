// `ensureAgent` on the host: installs one agent tool's hooks, plugins, permissions and skill in
// the home of the host's user, with hook commands that run this server's own executable and the
// ownership record in the home state folder. Installations are serialised across processes by a
// flock on `hook-ownership.lock` there.
#pragma once

#include <filesystem>
#include <string>

#include "core/agents/harness.hpp"
#include "server/host_hub.hpp"

namespace vesk::server {

// The host's skill document: the desktop's tool list and guides, without the local bot section
// (the host has no bot command line).
std::string host_skill_text(const std::filesystem::path& executable);

// Throws rpc::RpcFailureError: `internal` when the hub does not run, `changeRefused` otherwise.
void ensure_agent(core::agents::HarnessId harness, const HookHub& hub);

}  // namespace vesk::server
