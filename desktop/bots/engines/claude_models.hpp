// The Claude CLI's model catalog for the model picker: the CLI must be installed and signed in,
// then it is asked for its models over its control protocol, and its list is turned into options.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/registry/model_catalog.hpp"

namespace vesk::desktop::bots {

// One model of the CLI's list.
struct ClaudeModel {
  std::string value;
  std::optional<std::string> display_name;
  std::optional<std::string> description;
  std::optional<std::string> resolved_model;
};
VESK_JSON_RECORD(ClaudeModel, .module("vesk_ide_lib::bots::claude_cli")
                                  .object_only()
                                  .fields(VESK_FIELD(value), VESK_FIELD(display_name),
                                          VESK_FIELD(description), VESK_FIELD(resolved_model)))

enum class ClaudeProbeError { NotInstalled, SignedOut, NoCatalog, NoAnswer, CannotStart };
std::string_view claude_probe_error_text(ClaudeProbeError error);

// The option of one model; none for "default" and for a value that cannot be stored.
std::optional<ModelOption> claude_model_option(const ClaudeModel& model);
// The options of the CLI's "models" array in its order: elements that do not read, and repeated
// ids after the first, are left out.
std::vector<ModelOption> claude_model_options(const core::json::Array& models);

using ClaudeProbe = std::variant<std::vector<ModelOption>, ClaudeProbeError>;
// Runs the CLI twice in a fresh temporary folder: `auth status` (5 s), then the models request
// (10 s). Never throws.
ClaudeProbe probe_claude_cli();

// The models of a bot provider: claude through the probe, chatgpt through `chatgpt` (none: the
// ChatGPT engine is not available), every other provider unsupported. Never throws.
BotModelCatalog provider_model_catalog(std::string_view provider,
                                       const std::function<BotModelCatalog()>& chatgpt);

}  // namespace vesk::desktop::bots
