// The person's input on its way to the host, and the recording of it.
#include <system_error>
#include <thread>

#include "desktop/browser/browser_service.hpp"
#include "desktop/browser/element_actions.hpp"
#include "pty_daemon/thread_name.hpp"

namespace vesk::desktop::browser {

namespace command = browser_protocol::command;

void BrowserService::send_input(uint32_t page, browser_protocol::PageCommand input) {
  std::optional<RecordedStep> step = step_of_input(input);
  std::optional<std::pair<uint64_t, std::size_t>> appended;
  {
    std::lock_guard guard(state_lock_);
    if (auto it = state_.pages.find(page); it != state_.pages.end() && step) {
      PageControl& control = it->second.control;
      if (std::holds_alternative<step::Typing>(*step) || std::holds_alternative<step::Key>(*step) ||
          std::holds_alternative<step::Edit>(*step)) {
        control.closed_to_agents = true;
      }
      appended = control.append_step(std::move(*step));
    }
  }
  const auto* click = std::get_if<command::MouseClick>(&input);
  if (appended && click) {
    try {
      std::thread([weak = weak_from_this(), page, point = PagePoint{click->x, click->y},
                   count = appended->first, position = appended->second] {
        pty_daemon::name_this_thread("browser-click-target");  // its first 15 bytes
        auto service = weak.lock();
        if (!service) return;
        const auto target = element_at_point(*service, page, point);
        if (!target) return;
        std::lock_guard guard(service->state_lock_);
        if (auto it = service->state_.pages.find(page); it != service->state_.pages.end()) {
          it->second.control.set_click_target(count, position, *target);
        }
      }).detach();
    } catch (const std::system_error&) {
      // The step stays a plain click.
    }
  }
  send_page_command(page, std::move(input));
}

void BrowserService::start_recording(uint32_t page) {
  std::string address;
  {
    std::lock_guard guard(state_lock_);
    auto it = state_.pages.find(page);
    if (it == state_.pages.end()) throw BrowserError::not_running();
    address = it->second.url;
  }
  std::lock_guard guard(state_lock_);
  auto it = state_.pages.find(page);
  if (it == state_.pages.end()) throw BrowserError::not_running();
  PageControl& control = it->second.control;
  if (control.holder != Holder::Person) throw BrowserError::not_held();
  if (!control.recording.under_way) {
    control.recording.under_way = new_recording(address, control.control_count);
  }
}

void BrowserService::stop_recording(uint32_t page) {
  std::lock_guard guard(state_lock_);
  auto it = state_.pages.find(page);
  if (it == state_.pages.end()) throw BrowserError::not_running();
  RecordingSlots& slots = it->second.control.recording;
  if (slots.under_way) slots.stopped = std::exchange(slots.under_way, std::nullopt);
}

void BrowserService::discard_recording(uint32_t page) {
  std::lock_guard guard(state_lock_);
  auto it = state_.pages.find(page);
  if (it == state_.pages.end()) throw BrowserError::not_running();
  it->second.control.recording = {};
}

void BrowserService::share_page(uint32_t page) {
  std::lock_guard guard(state_lock_);
  auto it = state_.pages.find(page);
  if (it == state_.pages.end()) throw BrowserError::not_running();
  it->second.control.closed_to_agents = false;
}

RecordingState BrowserService::recording_state(uint32_t page) {
  std::lock_guard guard(state_lock_);
  auto it = state_.pages.find(page);
  if (it == state_.pages.end()) throw BrowserError::not_running();
  const PageRecord& record = it->second;
  const RecordingSlots& slots = record.control.recording;
  RecordingState state;
  state.status = slots.under_way ? RecordingStatus::Recording
                 : slots.stopped ? RecordingStatus::Draft
                                 : RecordingStatus::Idle;
  if (slots.stopped) state.markdown = recording_steps_markdown(*slots.stopped);
  state.agent_reads_page = !record.control.closed_to_agents;
  if (const auto* bot = std::get_if<page_owner::Bot>(&record.owner)) state.bot = bot->id;
  return state;
}

std::pair<PageOwner, std::optional<std::string>> BrowserService::recording_draft(uint32_t page) {
  std::lock_guard guard(state_lock_);
  auto it = state_.pages.find(page);
  if (it == state_.pages.end()) throw BrowserError::not_running();
  const RecordingSlots& slots = it->second.control.recording;
  std::optional<std::string> markdown;
  if (slots.stopped) markdown = recording_steps_markdown(*slots.stopped);
  return {it->second.owner, std::move(markdown)};
}

}  // namespace vesk::desktop::browser
