// Who a text in a channel asks to answer: "@" and a member's name, compared in lower case. A
// mention ends where the name ends, before the end of the text or a character that is no letter
// or digit, so "@ana" does not name Ana inside "@anabel". Where names overlap, the longest one
// that fits is the mention. Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::desktop::bots {

struct ChannelMember {
  std::string id;
  std::string name;
};

// The members mentioned in `text`, in the order of `members`.
std::vector<std::string> mentioned_members(std::string_view text,
                                           const std::vector<ChannelMember>& members);

// How many hand-offs the replies to one message of the person may make in all.
inline constexpr size_t kHandoffLimit = 5;

// The note stored when the limit left mentioned members out, named in channel order.
std::string handoff_limit_note(const std::vector<std::string>& left_out_names);

}  // namespace vesk::desktop::bots
