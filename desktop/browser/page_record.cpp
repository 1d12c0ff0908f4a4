#include "desktop/browser/page_record.hpp"

namespace vesk::desktop::browser {

namespace protocol = browser_protocol;

bool PageControl::end_person_hold() {
  if (holder != Holder::Person) return false;
  holder = Holder::Agent;
  given_back = true;
  recording.under_way.reset();
  return true;
}

std::optional<std::pair<uint64_t, std::size_t>> PageControl::append_step(RecordedStep step) {
  if (holder != Holder::Person || !recording.under_way) return std::nullopt;
  const auto position = push_step(*recording.under_way, std::move(step));
  if (!position) return std::nullopt;
  return std::pair{control_count, *position};
}

void PageControl::set_click_target(uint64_t count, std::size_t position,
                                   const ClickTarget& target) {
  if (recording.under_way) apply_click_target(*recording.under_way, count, position, target);
  if (recording.stopped) apply_click_target(*recording.stopped, count, position, target);
}

PageFacts facts_of(const PageRecord& page) {
  return {page.url,        page.title,    page.loading, page.can_go_back, page.can_go_forward,
          page.load_error, page.detached, page.crashed};
}

bool apply_page_event(PageRecord& page, const protocol::PageEvent& event) {
  const PageFacts before = facts_of(page);
  if (const auto* title = std::get_if<protocol::event::Title>(&event)) {
    page.title = title->title;
  } else if (const auto* address = std::get_if<protocol::event::Address>(&event)) {
    page.url = address->url;
    page.load_error.reset();
  } else if (const auto* loading = std::get_if<protocol::event::Loading>(&event)) {
    page.loading = loading->loading;
    page.can_go_back = loading->can_go_back;
    page.can_go_forward = loading->can_go_forward;
  } else if (const auto* failed = std::get_if<protocol::event::LoadFailed>(&event)) {
    page.loading = false;
    page.load_error = failed->message;
  }
  const PageFacts after = facts_of(page);
  return before.url != after.url || before.title != after.title ||
         before.loading != after.loading || before.can_go_back != after.can_go_back ||
         before.can_go_forward != after.can_go_forward || before.load_error != after.load_error ||
         before.crashed != after.crashed;
}

}  // namespace vesk::desktop::browser
