// A bot's settings record `bot.json` and the records the front end receives for a bot.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/registry/access.hpp"

namespace vesk::desktop::bots {

enum class ApprovalMode { Ask, Autonomous };
// clang-format off
VESK_JSON_UNIT_ENUM(ApprovalMode, .module("vesk_ide_lib::bots::bot_folder")
    .doc(" The bot-wide approval choice. Project access remains a separate scope grant.")
    .variants(VESK_UNIT(Ask), VESK_UNIT(Autonomous)))
// clang-format on

// The content of `bot.json`. A missing key takes the value of this default record.
struct BotSettings {
  std::string name = "Ivra";
  std::optional<std::string> title;
  std::string color = "rose";
  std::string provider = "claude";
  std::optional<std::string> model;
  ApprovalMode approval_mode = ApprovalMode::Ask;
  std::optional<std::string> team;
  std::optional<std::string> default_project_id;
  std::vector<Grant> projects;
  std::vector<std::string> commands;
  // Older forms of the grants: read, never written (folded into `projects` on reading).
  std::vector<Grant> repos;
  std::vector<Grant> workers;
  bool operator==(const BotSettings&) const = default;
};
// clang-format off
VESK_JSON_RECORD(BotSettings, .module("vesk_ide_lib::bots::bot_folder").defaults().fields(
    VESK_FIELD(name), VESK_FIELD(title).skip_if_none(), VESK_FIELD(color), VESK_FIELD(provider),
    VESK_FIELD(model), VESK_FIELD(approval_mode), VESK_FIELD(team),
    VESK_FIELD(default_project_id).skip_if_none(), VESK_FIELD(projects), VESK_FIELD(commands),
    VESK_FIELD(repos).never_written(), VESK_FIELD(workers).never_written()))
// clang-format on

// The parsed settings of `bot.json` text, the older grant lists folded into `projects`. Throws
// json::Error with the reader's message when the text is no settings record.
BotSettings parse_bot_json(std::string_view text);
// The text stored as `bot.json`: indented by two spaces, no line break after the closing brace.
std::string bot_json_text(const BotSettings& settings);

struct BotSummary {
  std::string id;
  std::string name;
  std::string color;
  std::string provider;
  std::optional<std::string> model;
  std::optional<std::string> team;
  bool operator==(const BotSummary&) const = default;
};
// clang-format off
VESK_JSON_RECORD(BotSummary, .module("vesk_ide_lib::bots::bot_folder")
    .doc(" A bot as the bots screen lists it.")
    .fields(VESK_FIELD(id), VESK_FIELD(name), VESK_FIELD(color), VESK_FIELD(provider),
            VESK_FIELD(model), VESK_FIELD(team)))
// clang-format on

struct BotDetail {
  std::string id;
  std::string name;
  std::optional<std::string> title;
  std::string color;
  std::string provider;
  std::optional<std::string> model;
  std::string instructions;
  std::string folder;
  std::optional<std::string> team;
};
// clang-format off
VESK_JSON_RECORD(BotDetail, .module("vesk_ide_lib::bots::bot_folder")
    .doc(" A bot as its details tab shows it: the summary, the instructions the user wrote, and its"
         " folder.")
    .fields(VESK_FIELD(id), VESK_FIELD(name), VESK_FIELD(title), VESK_FIELD(color),
            VESK_FIELD(provider), VESK_FIELD(model), VESK_FIELD(instructions), VESK_FIELD(folder),
            VESK_FIELD(team)))
// clang-format on

struct NewBot {
  std::string name;
  std::string color;
  std::string provider;
  std::optional<std::string> model;
  std::string instructions;
  std::optional<std::string> team;
};
// clang-format off
VESK_JSON_RECORD(NewBot, .module("vesk_ide_lib::bots::bot_folder")
    .doc(" What the form asks for when a bot is created.")
    .fields(VESK_FIELD(name), VESK_FIELD(color), VESK_FIELD(provider),
            VESK_FIELD(model), VESK_FIELD(instructions), VESK_FIELD(team)))
// clang-format on

struct BotProfile {
  std::string name;
  std::optional<std::string> title;
};
// clang-format off
VESK_JSON_RECORD(BotProfile, .module("vesk_ide_lib::bots::bot_folder")
    .doc(" The identity fields edited at the top of the bot details form.")
    .fields(VESK_FIELD(name), VESK_FIELD(title)))
// clang-format on

struct BotSetup {
  std::string provider;
  std::optional<std::string> model;
  std::optional<std::string> team;
};
// clang-format off
VESK_JSON_RECORD(BotSetup, .module("vesk_ide_lib::bots::bot_folder")
    .doc(" What the details tab changes in a bot's setup: the engine, the model it names, and its"
         " team.")
    .fields(VESK_FIELD(provider), VESK_FIELD(model), VESK_FIELD(team)))
// clang-format on

// A bot as the bots screen lists it: the folder name as id, and the id as name when the stored
// name is blank.
BotSummary bot_summary(std::string_view id, const BotSettings& settings);

}  // namespace vesk::desktop::bots
