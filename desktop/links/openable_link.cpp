#include "desktop/links/openable_link.hpp"

#include "core/text/utf8.hpp"

namespace vesk::desktop::links {

LinkFault link_fault(std::string_view text) {
  constexpr std::string_view kScheme = "https://";
  if (text.size() <= kScheme.size() || text.substr(0, kScheme.size()) != kScheme) {
    return LinkFault::NotHttps;
  }
  if (core::text::hidden_address_character(text) == core::text::HiddenCharacter::Bidirectional) {
    return LinkFault::Bidirectional;
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = core::text::next_code_point(text, pos);
    if (!c || core::text::is_whitespace(*c) || core::text::is_control(*c)) {
      return LinkFault::NotHttps;
    }
  }
  return LinkFault::None;
}

}  // namespace vesk::desktop::links
