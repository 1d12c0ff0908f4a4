#include "desktop/updates/update_check.hpp"

#include <pthread.h>

#include "desktop/log/log.hpp"

namespace vesk::desktop::updates {

UpdateStatus check_for_updates_task(UpdateService& service, const CheckSetup& setup) {
  if (!service.supported() || !service.begin_update_check())
    return service.update_status_snapshot();
  std::optional<FoundRelease> release;
  std::optional<std::string> failure;
  try {
    release = ask_update_endpoint(setup.inputs, setup.http, setup.time_limit);
  } catch (const UpdateError& e) {
    failure = e.message();
  }
  std::string checked_at = check_time_now();
  if (failure) {
    print_update_failure("check", *failure);
    return service.finish_update_check(std::nullopt, PhaseFailed{}, std::move(checked_at));
  }
  if (!release)
    return service.finish_update_check(std::nullopt, PhaseUpToDate{}, std::move(checked_at));
  UpdatePhase phase = PhaseAvailable{release->version, release->notes, release->date};
  return service.finish_update_check(std::move(release), std::move(phase), std::move(checked_at));
}

UpdateCheckLoop::UpdateCheckLoop(std::shared_ptr<UpdateService> service, CheckSetup setup,
                                 std::function<bool()> enabled, std::chrono::seconds first_delay,
                                 std::chrono::seconds interval)
    : service_(std::move(service)),
      setup_(std::move(setup)),
      enabled_(std::move(enabled)),
      first_delay_(first_delay),
      interval_(interval) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // Without the thread the program runs without automatic checks.
  }
}

UpdateCheckLoop::~UpdateCheckLoop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool UpdateCheckLoop::sleep_for(std::chrono::seconds span) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, span, [this] { return stopping_; });
}

void UpdateCheckLoop::run() {
  pthread_setname_np(pthread_self(), "update-checks");
  if (!sleep_for(first_delay_)) return;
  while (true) {
    bool on = false;
    try {
      on = enabled_();
    } catch (const std::exception&) {
      on = false;
    }
    if (on) check_for_updates_task(*service_, setup_);
    if (!sleep_for(interval_)) return;
  }
}

}  // namespace vesk::desktop::updates
