// The app-wide update service: whether this copy can replace itself, and under one lock the running
// version, when the last check ended, the phase and the release the last check found. Every change
// sends `update-status-changed` with a copy of the status taken under the lock; the lock is never
// held while the network is used or an event is sent.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/error/whole_text.hpp"
#include "desktop/updates/update_status.hpp"

namespace vesk::desktop::updates {

// A release a check found, kept until the next check ends or an installation takes it.
struct FoundRelease {
  std::string version;  // without a leading "v"
  std::optional<std::string> notes;
  std::optional<std::string> date;  // RFC 3339 in UTC, whole seconds
  std::string url;
  std::string signature;  // Base64 of a minisign signature file
};

// A failure of a check or an installation; `message()` is its whole text, which may quote a
// server's answer (and so a NUL, where `what()` stops).
class UpdateError : public std::runtime_error, public core::WholeTextError {
 public:
  explicit UpdateError(std::string message)
      : std::runtime_error(message), WholeTextError(std::move(message)) {}
};

// Writes "vesk: update <step> failed: <text>" and a line break to standard error, whole.
void print_update_failure(std::string_view step, const std::string& text);

inline constexpr std::string_view kNoUpdateToInstall = "there is no update to install";

class UpdateService {
 public:
  using Publisher = std::function<void(const UpdateStatus&)>;

  // A supported service starts `idle`, an unsupported one `unsupported`.
  UpdateService(std::string current_version, bool supported, Publisher publish);

  bool supported() const { return supported_; }

  UpdateStatus update_status_snapshot() const;
  // False (nothing changes) while a check, a download or a finished installation is under way.
  bool begin_update_check();
  UpdateStatus finish_update_check(std::optional<FoundRelease> release, UpdatePhase phase,
                                   std::string checked_at);
  // Takes the found release out and moves to `downloading`; UpdateError kNoUpdateToInstall without
  // one, or when the phase is not `available` (a check is running).
  FoundRelease take_pending_update();
  UpdateStatus set_update_phase(UpdatePhase phase);

 private:
  UpdateStatus change(const std::function<void()>& edit);

  const bool supported_;
  const Publisher publish_;
  mutable std::mutex mutex_;
  UpdateStatus status_;
  std::optional<FoundRelease> found_;
};

}  // namespace vesk::desktop::updates
