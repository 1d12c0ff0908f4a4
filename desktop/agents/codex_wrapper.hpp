// The `--codex-tui` wrapper: runs Codex inside a terminal so that the desktop program can follow
// its thread titles. With VESK_CODEX_TITLE_ENDPOINT set it starts Codex's app server on a
// loopback port (its capability token handed over in a private file that is removed on every
// path), publishes {"port", "token"} in the endpoint file, runs the Codex interface as a remote
// client of that server and cleans up after it. When the server cannot serve, Codex runs
// directly. The three VESK_CODEX_* variables never reach Codex; the client alone gets
// VESK_CODEX_REMOTE_TOKEN.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vesk::desktop::agents {

// The wrapper's run: `args` are the arguments after "--codex-tui", as given. Answers Codex's exit
// code (128 + the signal when a signal ended it), or 1 after "Vesk: could not start Codex: ..."
// on standard error.
int run_codex_tui(const std::vector<std::string>& args);

// The same with the endpoint and worktree given, as the environment would give them.
int run_codex_with_app_server(const std::filesystem::path& endpoint,
                              const std::vector<std::string>& args,
                              const std::optional<std::string>& worktree);

}  // namespace vesk::desktop::agents
