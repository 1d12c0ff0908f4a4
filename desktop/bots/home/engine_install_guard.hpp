// Only one installation (or change) of the browser engine runs at a time: the engine state keeps
// one flag, and whoever sets it first holds a guard that clears it when dropped.
#pragma once

#include <atomic>
#include <optional>
#include <string_view>

namespace vesk::desktop::bots {

inline constexpr std::string_view kEngineInstallBusy = "an engine is being installed already";

class InstallGuard {
 public:
  explicit InstallGuard(std::atomic<bool>& flag) : flag_(&flag) {}
  InstallGuard(InstallGuard&& other) noexcept : flag_(other.flag_) { other.flag_ = nullptr; }
  InstallGuard(const InstallGuard&) = delete;
  InstallGuard& operator=(const InstallGuard&) = delete;
  InstallGuard& operator=(InstallGuard&&) = delete;
  ~InstallGuard() {
    if (flag_ != nullptr) flag_->store(false);
  }

 private:
  std::atomic<bool>* flag_;
};

// Sets the flag in one exchange: the guard when it was clear; none (the flag left set, since the
// running installation holds it) when it was set.
inline std::optional<InstallGuard> try_take_install_guard(std::atomic<bool>& flag) {
  if (flag.exchange(true)) return std::nullopt;
  return std::optional<InstallGuard>(std::in_place, flag);
}

}  // namespace vesk::desktop::bots
