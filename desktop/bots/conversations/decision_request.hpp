// What a channel asks the decision model and how its answer is read: the room-routing request
// (members as criteria, recent messages within a budget, the new message) and the checks an
// answer must pass before its choice counts. Pure functions, no I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

namespace vesk::desktop::bots {

// The choice that asks every member to answer; bot ids (lower-case letters, digits, hyphens)
// never equal it.
inline constexpr std::string_view kEveryoneChoice = "__everyone__";

struct RoomBot {
  std::string id;
  std::string name;
  std::string instructions;
  std::optional<std::string> team;
};

struct RoomMessage {
  std::string from;
  std::string text;
};

// One message of a channel to route, with the room it was written in.
struct RoomRoutingRequest {
  std::string room;
  std::vector<std::string> people;
  std::vector<RoomBot> bots;
  std::vector<RoomMessage> recent;  // oldest first
  RoomMessage message;
};

struct DecisionRequest {
  core::json::Value body;            // written compactly as the request's body
  std::vector<std::string> choices;  // every bot id in order, then kEveryoneChoice
};

// The request for the room.
DecisionRequest build_decision_request(const RoomRoutingRequest& room);

struct DecisionChoice {
  std::string choice;
  double confidence = 0;
};

// The answer's choice and its probability, when the answer is well formed: a "choice" answer
// naming one of the choices, probabilities of choices only, each within 0 to 1, summing to 1
// within 0.1, the chosen one not below any other. None otherwise.
std::optional<DecisionChoice> parse_decision_answer(const core::json::Value& answer,
                                                    const std::vector<std::string>& choices);

// The text's words joined by single spaces; past `most` characters, its first `most` - 1 and "…".
std::string clean_text(std::string_view text, size_t most);

}  // namespace vesk::desktop::bots
