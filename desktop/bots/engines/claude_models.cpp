#include "desktop/bots/engines/claude_models.hpp"

#include <stdlib.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>

#include "core/git/child_process.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"
#include "desktop/bots/engines/claude_launch.hpp"

namespace vesk::desktop::bots {

namespace fs = std::filesystem;
namespace json = core::json;

namespace {

constexpr std::string_view kModelsRequest =
    R"({"type":"control_request","request_id":"vesk-models","request":{"subtype":"initialize","hooks":null}})";
constexpr size_t kMostNameChars = 512;

// Trimmed of Unicode white space, as every text of the CLI's list.
std::string trimmed(std::string_view text) {
  return std::string(core::text::trim(text));
}

// A model name the CLI can be given back: 1 to 256 bytes, no leading "-", no white space and no
// control character.
std::optional<std::string> model_id(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  std::string id = trimmed(*raw);
  if (id.empty() || id.size() > 256 || id.front() == '-') return std::nullopt;
  for (size_t pos = 0; pos < id.size();) {
    const std::optional<char32_t> c = core::text::next_code_point(id, pos);
    if (c && (core::text::is_whitespace(*c) || core::text::is_control(*c))) return std::nullopt;
  }
  return id;
}

// Trimmed text without control characters, cut to 512 characters (not bytes).
std::optional<std::string> label(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  std::string text = trimmed(*raw);
  if (core::text::has_control_character(text)) return std::nullopt;
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == kMostNameChars) {
      text.resize(i);
      break;
    }
  }
  return text;
}

// A fresh private folder in the system's temporary folder, removed with this object.
class ProbeFolder {
 public:
  ProbeFolder() {
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "vesk-claude-XXXXXX").string();
    if (!error && ::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ProbeFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  ProbeFolder(const ProbeFolder&) = delete;
  ProbeFolder& operator=(const ProbeFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct ProbeRun {
  std::optional<core::git::ChildOutcome> outcome;
  ClaudeProbeError failure = ClaudeProbeError::CannotStart;
};

ProbeRun run_cli(const fs::path& cli, const fs::path& folder, std::vector<std::string> args,
                 std::optional<std::string> input, std::chrono::milliseconds limit) {
  core::git::ChildCommand child;
  child.program = cli.string();
  child.args = std::move(args);
  child.cwd = folder;
  child.env.unset("CLAUDECODE");
  core::git::apply_child_environment(child.env);
  child.input = std::move(input);
  child.out_limit = 4u << 20;
  // What the CLI says on its error output decides nothing: it is read and dropped.
  child.err_keep = 0;
  ProbeRun run;
  try {
    auto outcome = core::git::run_child(child, limit);
    if (outcome.timed_out) {
      run.failure = ClaudeProbeError::NoAnswer;
    } else if (outcome.over_limit) {
      run.failure = ClaudeProbeError::NoCatalog;
    } else {
      run.outcome = std::move(outcome);
    }
  } catch (const core::git::ChildStartError& error) {
    // A temporary folder removed meanwhile fails the start with ENOENT too; the CLI is there.
    run.failure =
        error.program_not_found() ? ClaudeProbeError::NotInstalled : ClaudeProbeError::CannotStart;
  } catch (const std::system_error&) {
    run.failure = ClaudeProbeError::CannotStart;
  }
  return run;
}

// The answer of `claude auth status`; its other keys are skipped.
struct AuthStatus {
  bool logged_in = false;
};
// clang-format off
VESK_JSON_RECORD(AuthStatus, .module("vesk_ide_lib::bots::claude_models").object_only()
    .fields(VESK_FIELD(logged_in)))
// clang-format on

// The signed-in answer: one AuthStatus (a key given twice fails it) and nothing but white space
// after.
std::optional<bool> logged_in(const std::string& out) {
  try {
    return json::from_str<AuthStatus>(out).logged_in;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<std::vector<ModelOption>> models_answer(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    json::Value value;
    try {
      value = json::parse(line);
    } catch (const std::exception&) {
      continue;
    }
    if (!value.is_object()) continue;
    const json::Value* type = value.get("type");
    const json::Value* response = value.get("response");
    if (!type || !type->is_string() || type->as_string() != "control_response" || !response ||
        !response->is_object()) {
      continue;
    }
    const json::Value* id = response->get("request_id");
    if (!id || !id->is_string() || id->as_string() != "vesk-models") continue;
    const json::Value* subtype = response->get("subtype");
    const json::Value* inner = response->get("response");
    const json::Value* models = inner && inner->is_object() ? inner->get("models") : nullptr;
    if (!subtype || !subtype->is_string() || subtype->as_string() != "success" || !models ||
        !models->is_array()) {
      return std::nullopt;
    }
    return claude_model_options(models->as_array());
  }
  return std::nullopt;
}

}  // namespace

std::string_view claude_probe_error_text(ClaudeProbeError error) {
  switch (error) {
    case ClaudeProbeError::NotInstalled:
      return "Install or update the native Claude Code CLI and put it on the app's PATH.";
    case ClaudeProbeError::SignedOut:
      return "Sign in to Claude Code to load its model catalog.";
    case ClaudeProbeError::NoCatalog:
      return "Claude Code did not provide a model catalog. Update the CLI or try again.";
    case ClaudeProbeError::NoAnswer:
      return "Claude Code did not respond in time.";
    case ClaudeProbeError::CannotStart:
      return "Claude Code could not be started for model discovery.";
  }
  return "Claude Code could not be started for model discovery.";
}

std::optional<ModelOption> claude_model_option(const ClaudeModel& model) {
  const auto id = model_id(model.value);
  if (!id || *id == "default") return std::nullopt;
  auto resolved = model_id(model.resolved_model);
  if (resolved == id) resolved.reset();
  ModelOption option{*id, label(model.display_name).value_or(*id), label(model.description)};
  if (resolved) {
    if (!option.description) {
      option.description = resolved;
    } else if (option.description->find(*resolved) == std::string::npos) {
      option.description = *resolved + " · " + *option.description;
    }
  }
  return option;
}

std::vector<ModelOption> claude_model_options(const json::Array& models) {
  std::vector<ModelOption> options;
  std::set<std::string> listed;
  for (const json::Value& element : models) {
    std::optional<ModelOption> option;
    try {
      option = claude_model_option(json::from_value<ClaudeModel>(element));
    } catch (const std::exception&) {
      continue;
    }
    if (option && listed.insert(option->id).second) options.push_back(std::move(*option));
  }
  return options;
}

ClaudeProbe probe_claude_cli() {
  ProbeFolder folder;
  if (folder.path().empty()) return ClaudeProbeError::CannotStart;
  const auto cli = find_claude_cli();
  if (!cli) return ClaudeProbeError::NotInstalled;

  const auto status = run_cli(*cli, folder.path(), {"--setting-sources", "", "auth", "status"},
                              std::nullopt, std::chrono::seconds(5));
  if (!status.outcome) return status.failure;
  const auto signed_in = logged_in(status.outcome->out);
  if (!signed_in) return ClaudeProbeError::NoCatalog;
  if (!*signed_in) return ClaudeProbeError::SignedOut;
  if (status.outcome->exit_code != 0) return ClaudeProbeError::NoCatalog;

  const auto answer =
      run_cli(*cli, folder.path(),
              {"-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
               "--tools", "", "--setting-sources", "", "--settings",
               R"({"disableAllHooks":true,"disableBundledSkills":true})", "--strict-mcp-config",
               "--mcp-config", R"({"mcpServers":{}})", "--disable-slash-commands",
               "--no-session-persistence", "--no-chrome"},
              std::string(kModelsRequest) + "\n", std::chrono::seconds(10));
  if (!answer.outcome) return answer.failure;
  if (answer.outcome->exit_code != 0) return ClaudeProbeError::NoCatalog;
  auto options = models_answer(answer.outcome->out);
  if (!options) return ClaudeProbeError::NoCatalog;
  return std::move(*options);
}

BotModelCatalog provider_model_catalog(std::string_view provider,
                                       const std::function<BotModelCatalog()>& chatgpt) {
  if (provider == "chatgpt") {
    if (chatgpt) return chatgpt();
    return empty_model_catalog(ModelCatalogState::Unavailable,
                               "ChatGPT is not available in this Vesk session.");
  }
  if (provider != "claude") return unsupported_model_catalog();
  auto probe = probe_claude_cli();
  if (auto* options = std::get_if<std::vector<ModelOption>>(&probe)) {
    return ready_model_catalog(std::move(*options));
  }
  const auto error = std::get<ClaudeProbeError>(probe);
  return empty_model_catalog(error == ClaudeProbeError::SignedOut ? ModelCatalogState::SignedOut
                                                                  : ModelCatalogState::Unavailable,
                             std::string(claude_probe_error_text(error)));
}

}  // namespace vesk::desktop::bots
