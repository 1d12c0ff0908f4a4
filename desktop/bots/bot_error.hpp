// The error of the bot modules: one fixed English sentence per kind, which the command layer
// hands to the front end as the message.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk::desktop::bots {

class BotError : public std::runtime_error {
 public:
  enum class Kind {
    UnknownBot,             // "there is no bot with that id"
    FolderAccess,           // "could not read or write the bot's folder: " + detail
    Name,                   // the bot name rule
    Title,                  // the title rule
    Colour,                 // a colour Vesk does not offer
    Provider,               // a provider Vesk does not know
    Instructions,           // the instructions rule
    ModelName,              // the model name rule
    TeamName,               // the team name rule
    UnknownRequest,         // "there is no access request waiting for an answer with that id"
    CommandPatternRefused,  // "that command pattern is not allowed: " + detail
  };

  explicit BotError(Kind kind, std::string_view detail = {});

  Kind kind() const { return kind_; }

  static BotError folder_access(std::string_view detail) {
    return BotError(Kind::FolderAccess, detail);
  }
  static BotError command_pattern_refused(std::string_view detail) {
    return BotError(Kind::CommandPatternRefused, detail);
  }

 private:
  Kind kind_;
};

}  // namespace vesk::desktop::bots
