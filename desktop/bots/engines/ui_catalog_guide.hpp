// The guide to the interfaces a bot may write in its replies: the vesk-ui block with its pieces,
// properties and limits as the conversation view renders them, and the vesk-progress note. Thread
// turns that a person started carry it in their system prompt.
#pragma once

#include <string_view>

namespace vesk::desktop::bots {

std::string_view ui_catalog_guide();

}  // namespace vesk::desktop::bots
