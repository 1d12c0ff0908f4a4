// The rules for a bot's id and for the values a person or a bot gives for it. Values are trimmed
// of white space at both ends before they are checked; lengths count Unicode scalar values. Each
// check returns the value to store or throws the BotError of its rule.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::desktop::bots {

// Every name, title and model name below is refused (HiddenNameCharacter) when it holds a control
// character, a line or paragraph separator or a bidirectional control.
void check_name_characters(std::string_view name);

// 1 to 64 characters, each `a` to `z`, `0` to `9` or `-`.
bool is_bot_id(std::string_view id);

// The folder name a bot's name suggests: ASCII letters lower-cased, digits kept, every run of other
// characters one `-` (none at the start or the end), at most 40 characters.
std::string bot_slug(std::string_view name);

// The trimmed name: 1 to 40 characters whose slug is not empty.
std::string check_bot_name(std::string_view name);
// The trimmed title, none when empty; at most 120 characters.
std::optional<std::string> check_title(std::string_view title);
// One of the colours Vesk offers, compared exactly.
void check_colour(std::string_view colour);
// One of the providers Vesk knows, compared exactly.
void check_provider(std::string_view provider);
// The trimmed model name, none when empty; at most 256 characters.
std::optional<std::string> check_model_name(std::string_view model);
// The trimmed team name, none when empty; at most 24 characters.
std::optional<std::string> check_team_name(std::string_view team);
// The trimmed instructions: 1 to 8000 characters.
std::string check_instructions(std::string_view instructions);
// The most bytes of instructions as stored (8000 characters of four bytes each): the size the home
// view reads them back to.
inline constexpr size_t kInstructionsByteLimit = 32'000;

}  // namespace vesk::desktop::bots
