#include "desktop/bots/bot_error.hpp"

namespace vesk::desktop::bots {
namespace {

std::string sentence(BotError::Kind kind, std::string_view detail) {
  switch (kind) {
    case BotError::Kind::UnknownBot:
      return "there is no bot with that id";
    case BotError::Kind::FolderAccess:
      return "could not read or write the bot's folder: " + std::string(detail);
    case BotError::Kind::Name:
      return "the bot name needs 1 to 40 characters, with letters or digits";
    case BotError::Kind::Title:
      return "the title can be at most 120 characters";
    case BotError::Kind::Colour:
      return "that colour is not one Vesk offers";
    case BotError::Kind::Provider:
      return "that provider is not one Vesk knows";
    case BotError::Kind::Instructions:
      return "the instructions need 1 to 8000 characters";
    case BotError::Kind::ModelName:
      return "the model name is longer than 256 characters";
    case BotError::Kind::TeamName:
      return "the team name is longer than 24 characters";
    case BotError::Kind::UnknownRequest:
      return "there is no access request waiting for an answer with that id";
    case BotError::Kind::CommandPatternRefused:
      return "that command pattern is not allowed: " + std::string(detail);
  }
  return "the bot operation failed";
}

}  // namespace

BotError::BotError(Kind kind, std::string_view detail)
    : std::runtime_error(sentence(kind, detail)), kind_(kind) {}

}  // namespace vesk::desktop::bots
