// The agent tools' modes of vesk-server on the host, reaching the session's hub over the Unix
// socket that the server put into each terminal (VESK_HOOK_SOCKET, VESK_HOOK_TOKEN,
// VESK_SESSION_ID):
//   --agent-hook [harness] [event]   the hook relay; a hook the hub does not take goes to the
//                                    terminal daemon of VESK_PTY_DAEMON_DIR; always exit 0
//   --agent-gate [harness]           the approval gate; denies when it cannot ask; always exit 0
//   --cli list | help | <tool> [JSON | -]   the tool transport; images saved by a tool go to
//                                    $TMPDIR/vesk-images (else /tmp/vesk-images-<uid>)
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace vesk::server {

// The folder of the images that `--cli` saves: `vesk-images` in TMPDIR, else `vesk-images-<uid>`
// in /tmp. That place may be shared with other users, so the folder is used only when it is a
// real folder of this user (never a link), kept 0700, its files created new and 0600.
std::filesystem::path cli_images_folder();

// args[0] is "--agent-hook", "--agent-gate" or "--cli"; the mode's exit code.
int run_relay_mode(std::span<const std::string> args);

}  // namespace vesk::server
