// How a channel decides who answers a message that mentions nobody, when the decision model
// cannot: a one-off routing prompt on an engine, asked for {"answer": [ids...]}, and the reading
// of its answer. Pure functions; the channel chat runs the prompt.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::desktop::bots {

// A member as routing sees it.
struct RoutingMember {
  std::string id;
  std::string name;
  std::string instructions;
  std::optional<std::string> team;
};

// The routing turn's system prompt.
std::string_view routing_system_prompt();
// "- id: name (team) — " and the first 160 characters of the trimmed instructions, per member.
std::vector<std::string> routing_member_lines(const std::vector<RoutingMember>& members);
// The routing turn's prompt over the member lines and the channel's transcript.
std::string routing_prompt(const std::vector<RoutingMember>& members, std::string_view transcript);

// The answerers the routing answer names: the strings of its `answer` array that are member ids,
// in the array's order, each once. None when the answer holds no such object (no "{", no "}"
// after it, JSON that does not parse, `answer` missing or not an array).
std::optional<std::vector<std::string>> routing_answer(std::string_view reply,
                                                       const std::vector<std::string>& member_ids);

inline constexpr std::string_view kUndecidedNote = "Could not decide who answers.";

}  // namespace vesk::desktop::bots
