#include "desktop/shell/page_events.hpp"

#include <algorithm>
#include <array>

namespace vesk::desktop::shell {
namespace {

// The front end only listens so far: it sends no event of its own.
constexpr std::array<std::string_view, 0> kPageEvents{};

}  // namespace

bool page_may_emit(std::string_view event) {
  return std::find(kPageEvents.begin(), kPageEvents.end(), event) != kPageEvents.end();
}

}  // namespace vesk::desktop::shell
