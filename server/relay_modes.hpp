// The agent tools' modes of vesk-server on the host, reaching the session's hub over the Unix
// socket that the server put into each terminal (VESK_HOOK_SOCKET, VESK_HOOK_TOKEN,
// VESK_SESSION_ID):
//   --agent-hook [harness] [event]   the hook relay; a hook the hub does not take goes to the
//                                    terminal daemon of VESK_PTY_DAEMON_DIR; always exit 0
//   --agent-gate [harness]           the approval gate; denies when it cannot ask; always exit 0
//   --cli list | help | <tool> [JSON | -]   the tool transport; images saved by a tool go to
//                                    $TMPDIR/vesk-images (else /tmp/vesk-images-<uid>), or
//                                    to a fresh private folder beside it when that name is
//                                    not this user's own folder
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace vesk::server {

// args[0] is "--agent-hook", "--agent-gate" or "--cli"; the mode's exit code.
int run_relay_mode(std::span<const std::string> args);

}  // namespace vesk::server
