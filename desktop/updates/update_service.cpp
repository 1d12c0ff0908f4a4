#include "desktop/updates/update_service.hpp"

#include <cstdio>

namespace vesk::desktop::updates {

void print_update_failure(std::string_view step, const std::string& text) {
  const std::string line = "vesk: update " + std::string(step) + " failed: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

UpdateService::UpdateService(std::string current_version, bool supported, Publisher publish)
    : supported_(supported), publish_(std::move(publish)) {
  status_.current_version = std::move(current_version);
  status_.phase = supported ? UpdatePhase(PhaseIdle{}) : UpdatePhase(PhaseUnsupported{});
}

UpdateStatus UpdateService::update_status_snapshot() const {
  std::lock_guard lock(mutex_);
  return status_;
}

UpdateStatus UpdateService::change(const std::function<void()>& edit) {
  UpdateStatus copy;
  {
    std::lock_guard lock(mutex_);
    edit();
    copy = status_;
  }
  if (publish_) publish_(copy);
  return copy;
}

bool UpdateService::begin_update_check() {
  UpdateStatus copy;
  {
    std::lock_guard lock(mutex_);
    const UpdatePhase& phase = status_.phase;
    if (std::holds_alternative<PhaseChecking>(phase) ||
        std::holds_alternative<PhaseDownloading>(phase) ||
        std::holds_alternative<PhaseReadyToRestart>(phase)) {
      return false;
    }
    status_.phase = PhaseChecking{};
    copy = status_;
  }
  if (publish_) publish_(copy);
  return true;
}

UpdateStatus UpdateService::finish_update_check(std::optional<FoundRelease> release,
                                                UpdatePhase phase, std::string checked_at) {
  return change([&] {
    found_ = std::move(release);
    status_.phase = std::move(phase);
    status_.checked_at = std::move(checked_at);
  });
}

FoundRelease UpdateService::take_pending_update() {
  FoundRelease taken;
  UpdateStatus copy;
  {
    std::lock_guard lock(mutex_);
    // Only from `available`: a check that started meanwhile would overwrite `downloading` when it
    // ends.
    if (!found_ || !std::holds_alternative<PhaseAvailable>(status_.phase)) {
      throw UpdateError(std::string(kNoUpdateToInstall));
    }
    taken = std::move(*found_);
    found_.reset();
    status_.phase = PhaseDownloading{taken.version, std::nullopt};
    copy = status_;
  }
  if (publish_) publish_(copy);
  return taken;
}

UpdateStatus UpdateService::set_update_phase(UpdatePhase phase) {
  return change([&] { status_.phase = std::move(phase); });
}

}  // namespace vesk::desktop::updates
