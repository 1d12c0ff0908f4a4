#include "desktop/bots/engines/claude_turn.hpp"

#include <cerrno>
#include <system_error>

#include "core/error/whole_text.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/engines/claude_skill.hpp"
#include "desktop/bots/engines/claude_stream.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"
#include "desktop/usage/probe_process.hpp"

namespace vesk::desktop::bots {

namespace fs = std::filesystem;
namespace json = core::json;

namespace {

// The stop flag and the process are looked at this often while no line arrives.
constexpr std::chrono::milliseconds kSlice{50};

ClaudeError io_error(const std::string& text) {
  return ClaudeError("could not run the Claude CLI: " + text);
}

std::string mcp_config_json(const ClaudeTurnSetup& setup) {
  json::Object servers;
  for (const auto& [name, config] : setup.servers) servers.set(name, config);
  return json::to_string(json::Value(json::Object{{"mcpServers", std::move(servers)}}));
}

// Writes the three files through held folders that never follow a link: the bot can change what
// lies in its own folder, and a link planted there must not lead the writes elsewhere.
ClaudeRunFiles write_run_folder(const ClaudeTurn& turn, const ClaudeTurnSetup& setup) {
  const std::string name = run_folder_name(setup.run_name);
  const fs::path run = turn.folder / ".run" / name;
  ClaudeRunFiles files{run / "system-prompt.txt", run / "claude-settings.json", run / "mcp.json"};
  try {
    const std::string settings = claude_settings_json(setup, turn.folder, turn.home);
    const HeldFolder held =
        create_held_subdir(create_held_subdir(open_held_root(turn.folder), ".run"), name);
    replace_file_no_follow(held, "claude-settings.json", settings);
    replace_file_no_follow(held, "mcp.json", mcp_config_json(setup));
    replace_file_no_follow(held, "system-prompt.txt", turn.system_prompt);
    if (setup.program_path && !setup.automation) write_bot_skill(turn.folder, *setup.program_path);
  } catch (const std::system_error& error) {
    throw io_error(error.code().message());
  } catch (const std::exception& error) {
    throw io_error(core::error_message(error));
  }
  return files;
}

core::git::EnvironmentBlock turn_environment(const ClaudeTurnSetup& setup) {
  auto env = core::git::EnvironmentBlock::inherit();
  env.unset("CLAUDECODE");
  for (const auto& [name, value] : setup.hub_environment) env.set(name, value);
  return env;
}

}  // namespace

EngineReply run_claude_turn(const ClaudeTurn& turn, const ClaudeTurnSetup& setup,
                            TurnObserver& observer) {
  const ClaudeRunFiles files = write_run_folder(turn, setup);
  const auto cli = find_claude_cli();
  if (!cli) throw ClaudeError(std::string(kClaudeNotInstalled));
  const bool image = turn.image_base64.has_value();
  const auto args = claude_cli_arguments(turn.message, image, files, turn.model, setup);

  // A failure is told in the system's own words; a CLI gone since it was found is not installed.
  const auto failed = [](const usage::ProbeFailure& failure) {
    return io_error(failure.error() != 0 ? std::system_category().message(failure.error())
                                         : core::error_message(failure));
  };
  std::optional<usage::ProbeProcess> process;
  try {
    process.emplace(*cli, args, turn.folder, turn.limit, turn_environment(setup),
                    usage::InvalidUtf8Line::Skipped);
  } catch (const usage::ProbeFailure& failure) {
    if (failure.error() == ENOENT) throw ClaudeError(std::string(kClaudeNotInstalled));
    throw failed(failure);
  }
  try {
    if (image) {
      process->write_line(json::parse(claude_image_input_line(turn.message, *turn.image_base64)));
    }
    process->close_input();
  } catch (const usage::ProbeFailure& failure) {
    throw failed(failure);
  }

  ClaudeStreamReader reader(observer);
  const auto deadline = std::chrono::steady_clock::now() + turn.limit;
  // Once the CLI has left, its output is read to the end for at most this long: a descendant
  // that still holds it open is ended with the group.
  std::optional<std::chrono::steady_clock::time_point> leaving;
  bool closed = false;
  auto drain = [&] {
    while (auto line = process->next_line(std::chrono::steady_clock::now(), closed)) {
      reader.take_line(std::move(*line));
    }
  };
  while (!closed) {
    if (setup.stop && setup.stop->load()) {
      process->end();
      drain();
      return EngineReply{reader.streamed_text(), true, true};
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      process->end();
      throw ClaudeError(std::string(kClaudeTimedOut));
    }
    if (!leaving && process->exited()) leaving = now + std::chrono::seconds(1);
    if (leaving && now >= *leaving) break;
    auto until = std::min(now + kSlice, deadline);
    if (leaving) until = std::min(until, *leaving);
    if (auto line = process->next_line(until, closed)) {
      reader.take_line(std::move(*line));
      drain();
    }
  }
  process->end();
  if (auto result = reader.take_result())
    return EngineReply{std::move(result->text), result->ok, false};
  return EngineReply{std::string(kClaudeNoAnswer), false, false};
}

}  // namespace vesk::desktop::bots
