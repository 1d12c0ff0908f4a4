// The tool mode that agents run from their shell: `--cli <tool> [arguments]` carries one tool call
// to the hub's /agent-tool and prints the result (text items as lines, images saved as files);
// `--cli list` prints the tool definitions, `--cli` and `--cli help` the usage line.
//
// Exit codes: 0 the call succeeded; 1 it failed (hub unreachable, refused, a tool error, an image
// not saved); 2 the arguments could not be read.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "core/agents/hub_client.hpp"
#include "core/json/json.hpp"

namespace vesk::core::agents {

// The usage line, printed as is.
std::string tool_cli_usage();

// The read time-out for a call: 120 s, or `waitSeconds` + 30 s when that is longer.
std::chrono::milliseconds tool_read_limit(const json::Value& arguments);

// A result value, or a failure text (one sentence), from the hub that `locate` finds.
std::variant<json::Value, std::string> call_tool_over_hub(
    const std::optional<std::string>& session_id, const std::string& tool,
    const json::Value& arguments, const HubLocator& locate = loopback_hub_from_env);

// The folder the tool mode saves images into, in both programs: `vesk-images` in TMPDIR, else
// `vesk-images-<uid>` in /tmp.
std::filesystem::path tool_images_folder();

// Saves one image item into `folder` (created private when missing) as a new file: its full path,
// or a failure text. The folder may lie where others can write: when its name is taken by
// anything but this user's own folder (a link, a file, a folder of another user), the image goes
// to a fresh private folder made beside it (`<name>-XXXXXX`), and `folder` names that one from
// then on.
std::variant<std::filesystem::path, std::string> save_tool_image(const json::Value& item,
                                                                 std::filesystem::path& folder);

// The tool definitions for the calling session as JSON, or a failure text.
using ToolListSource =
    std::function<std::variant<json::Value, std::string>(const std::optional<std::string>&)>;

// Runs the mode (args[0] is "--cli") against the hub that `locate` finds; images go to
// `images_folder` (as save_tool_image puts them). Returns the exit code.
int run_tool_cli(std::span<const std::string> args, const std::filesystem::path& images_folder,
                 const ToolListSource& list_tools,
                 const HubLocator& locate = loopback_hub_from_env);

}  // namespace vesk::core::agents
