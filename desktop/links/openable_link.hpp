// Which texts the program hands to the system browser.
#pragma once

#include <string_view>

namespace vesk::desktop::links {

// What keeps a text from being opened as a link.
enum class LinkFault {
  None,
  NotHttps,       // not "https://" (lower case, byte for byte) and at least one character more,
                  // or whitespace, a control character or bytes that are not UTF-8 somewhere
  Bidirectional,  // a bidirectional control somewhere, which would show the link reordered
};
LinkFault link_fault(std::string_view text);

// True for "https://" (lower case, byte for byte) followed by at least one character, with no
// whitespace, control character or bidirectional control anywhere.
inline bool is_openable_link(std::string_view text) {
  return link_fault(text) == LinkFault::None;
}

}  // namespace vesk::desktop::links
