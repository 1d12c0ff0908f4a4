// How the person's approval of a held call that proposes a configuration is taken over: instead
// of letting the call run, its request is posted as a proposal on its own card. The bot tools set
// it at start-up; they know the configuration tool and the program's command line.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/json/value.hpp"

namespace vesk::desktop::bots {

struct HeldConfiguration {
  // Whether a held call of the program's own server (its tool and input) is a configuration
  // request: none when it is not; the request, or none inside when its argument is not JSON.
  std::function<std::optional<std::optional<core::json::Value>>(const std::string& tool,
                                                                const core::json::Value& input)>
      request_of;
  // Posts the proposal in the bot's thread; the refusal's text, if any.
  std::function<std::optional<std::string>(const std::string& bot, const std::string& thread,
                                           const std::optional<core::json::Value>& request)>
      propose;
};

}  // namespace vesk::desktop::bots
