#include "desktop/bots/registry/rules.hpp"

#include <algorithm>
#include <array>

#include "core/files/text.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"
#include "desktop/bots/registry/error.hpp"

namespace vesk::desktop::bots {
namespace {

using core::files::scalar_count;
using core::text::trim;

constexpr std::array<std::string_view, 8> kColours = {"rose",  "sky",   "indigo", "violet",
                                                      "amber", "green", "teal",   "graphite"};
constexpr std::array<std::string_view, 3> kProviders = {"claude", "chatgpt", "grok"};

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The trimmed value, none when empty, or the error when it has more than `most` characters.
std::optional<std::string> optional_text(std::string_view value, size_t most, BotError::Kind kind) {
  const std::string_view trimmed = trim(value);
  check_name_characters(trimmed);
  if (scalar_count(trimmed) > most) throw BotError(kind);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

void check_name_characters(std::string_view name) {
  if (core::text::has_hidden_name_character(name)) {
    throw BotError(BotError::Kind::HiddenNameCharacter);
  }
}

bool is_bot_id(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string bot_slug(std::string_view name) {
  std::string slug;
  size_t pos = 0;
  while (pos < name.size()) {
    const unsigned char byte = static_cast<unsigned char>(name[pos]);
    // A character outside ASCII is one character however many bytes it takes.
    size_t width = 1;
    if (byte >= 0xF0)
      width = 4;
    else if (byte >= 0xE0)
      width = 3;
    else if (byte >= 0xC0)
      width = 2;
    if (width == 1 && is_ascii_alnum(name[pos])) {
      slug.push_back(name[pos] >= 'A' && name[pos] <= 'Z' ? static_cast<char>(name[pos] - 'A' + 'a')
                                                          : name[pos]);
    } else if (!slug.empty() && slug.back() != '-') {
      slug.push_back('-');
    }
    pos += width;
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.size() > 40) slug.resize(40);
  return slug;
}

std::string check_bot_name(std::string_view name) {
  const std::string_view trimmed = trim(name);
  check_name_characters(trimmed);
  const size_t count = scalar_count(trimmed);
  if (count < 1 || count > 40 || bot_slug(trimmed).empty())
    throw BotError(BotError::Kind::InvalidName);
  return std::string(trimmed);
}

std::optional<std::string> check_title(std::string_view title) {
  return optional_text(title, 120, BotError::Kind::TitleTooLong);
}

void check_colour(std::string_view colour) {
  if (std::find(kColours.begin(), kColours.end(), colour) == kColours.end()) {
    throw BotError(BotError::Kind::UnknownColour);
  }
}

void check_provider(std::string_view provider) {
  if (std::find(kProviders.begin(), kProviders.end(), provider) == kProviders.end()) {
    throw BotError(BotError::Kind::UnknownProvider);
  }
}

std::optional<std::string> check_model_name(std::string_view model) {
  return optional_text(model, 256, BotError::Kind::ModelTooLong);
}

std::optional<std::string> check_team_name(std::string_view team) {
  return optional_text(team, 24, BotError::Kind::TeamNameTooLong);
}

std::string check_instructions(std::string_view instructions) {
  const std::string_view trimmed = trim(instructions);
  const size_t count = scalar_count(trimmed);
  if (count < 1 || count > 8000) throw BotError(BotError::Kind::InvalidInstructions);
  return std::string(trimmed);
}

}  // namespace vesk::desktop::bots
