#include "desktop/bots/conversations/decision_request.hpp"

#include <algorithm>
#include <cmath>

#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::bots {
namespace {

using core::json::Array;
using core::json::Object;
using core::json::Value;

constexpr size_t kRecentBudget = 6000;
constexpr size_t kMostRecentText = 500;
constexpr size_t kMostName = 80;
constexpr size_t kMostTeam = 120;
constexpr size_t kMostInstructions = 400;
constexpr size_t kMostNewMessage = 8000;

constexpr std::string_view kEveryoneCriterion =
    "Several members: the message explicitly needs answers or work from more than one member of "
    "the room, for example it asks everyone or asks each member for their part.";
constexpr std::string_view kInstructions =
    "Which bot in this room should answer `new_message`? Choose __everyone__ only when the "
    "message needs several members to answer.";

// Characters counted as code points; an ill-formed byte counts as one.
size_t character_count(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); ++count) core::text::next_code_point(text, pos);
  return count;
}

// The first `most` characters of the text.
std::string_view first_characters(std::string_view text, size_t most) {
  size_t pos = 0;
  for (size_t n = 0; n < most && pos < text.size(); ++n) core::text::next_code_point(text, pos);
  return text.substr(0, pos);
}

Array cleaned_names(const std::vector<std::string>& names) {
  Array out;
  for (const std::string& name : names) out.emplace_back(clean_text(name, kMostName));
  return out;
}

// Newest first while the texts and senders fit the budget, then back into oldest-first order.
Array recent_messages(const std::vector<RoomMessage>& recent) {
  Array taken;
  size_t used = 0;
  for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
    std::string text = clean_text(it->text, kMostRecentText);
    if (text.empty()) continue;
    used += character_count(text) + character_count(it->from);
    if (used > kRecentBudget) break;
    taken.emplace_back(
        Object{{"from", clean_text(it->from, kMostName)}, {"text", std::move(text)}});
  }
  std::reverse(taken.begin(), taken.end());
  return taken;
}

}  // namespace

std::string clean_text(std::string_view text, size_t most) {
  std::string joined;
  size_t word_start = std::string_view::npos;
  auto end_word = [&](size_t at) {
    if (word_start == std::string_view::npos) return;
    if (!joined.empty()) joined += ' ';
    joined.append(text.substr(word_start, at - word_start));
    word_start = std::string_view::npos;
  };
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const std::optional<char32_t> c = core::text::next_code_point(text, pos);
    if (c && core::text::is_whitespace(*c)) {
      end_word(start);
    } else if (word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  end_word(text.size());
  if (character_count(joined) <= most) return joined;
  return std::string(first_characters(joined, most == 0 ? 0 : most - 1)) + "…";
}

DecisionRequest build_decision_request(const RoomRoutingRequest& room) {
  DecisionRequest out;
  Object criteria;
  std::vector<std::string> bot_names;
  for (const RoomBot& bot : room.bots) {
    std::string criterion = clean_text(bot.name, kMostName);
    if (bot.team) criterion += ", " + clean_text(*bot.team, kMostTeam);
    criterion += " bot.";
    const std::string instructions = clean_text(bot.instructions, kMostInstructions);
    if (!instructions.empty()) criterion += " " + instructions;
    criteria.set(bot.id, std::move(criterion));
    out.choices.push_back(bot.id);
    bot_names.push_back(bot.name);
  }
  criteria.set(std::string(kEveryoneChoice), kEveryoneCriterion);
  out.choices.emplace_back(kEveryoneChoice);

  Object state{{"room", clean_text(room.room, kMostName)},
               {"humans_in_room", cleaned_names(room.people)},
               {"bots_in_room", cleaned_names(bot_names)}};
  Array recent = recent_messages(room.recent);
  if (!recent.empty()) state.append_new("recent_messages", std::move(recent));
  const std::string_view text = core::text::trim(room.message.text);
  state.append_new("new_message",
                   Object{{"from", clean_text(room.message.from, kMostName)},
                          {"text", std::string(first_characters(text, kMostNewMessage))}});
  out.body =
      Object{{"state", std::move(state)},
             {"model", "teb-latest"},
             {"question", Object{{"roomRouting", Object{{"type", "choice"},
                                                        {"instructions", kInstructions},
                                                        {"criteria", std::move(criteria)}}}}}};
  return out;
}

std::optional<DecisionChoice> parse_decision_answer(const Value& answer,
                                                    const std::vector<std::string>& choices) {
  const auto is_choice = [&](std::string_view name) {
    return std::find(choices.begin(), choices.end(), name) != choices.end();
  };
  const Value* answers = answer.get("answers");
  const Value* routing = answers ? answers->get("roomRouting") : nullptr;
  if (routing == nullptr || !routing->is_object()) return std::nullopt;
  if (const Value* type = routing->get("type")) {
    if (!type->is_string() || type->as_string() != "choice") return std::nullopt;
  }
  const Value* choice = routing->get("choice");
  if (choice == nullptr || !choice->is_string() || !is_choice(choice->as_string())) {
    return std::nullopt;
  }
  const Value* probabilities = routing->get("probabilities");
  if (probabilities == nullptr || !probabilities->is_object() ||
      probabilities->as_object().empty()) {
    return std::nullopt;
  }
  double sum = 0;
  std::optional<double> chosen;
  double best_other = 0;
  for (const auto& [key, value] : probabilities->as_object()) {
    if (!value.is_number() || !is_choice(key)) return std::nullopt;
    const double p = value.number_as_f64();
    if (!(p >= 0 && p <= 1)) return std::nullopt;
    sum += p;
    if (key == choice->as_string()) {
      chosen = p;
    } else {
      best_other = std::max(best_other, p);
    }
  }
  if (std::fabs(sum - 1) > 0.1 || !chosen) return std::nullopt;
  if (*chosen + 0.000000001 < best_other) return std::nullopt;
  return DecisionChoice{choice->as_string(), *chosen};
}

}  // namespace vesk::desktop::bots
