// The lease of the trigger runner: `bot-trigger-runner.lock` in the bots root, held under an
// exclusive, non-blocking whole-file lock by one process per bots root while it runs triggered
// turns. The lock goes with the open file, so a process that ends in any way gives it up.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vesk::desktop::bots {

inline constexpr const char* kTriggerLeaseName = "bot-trigger-runner.lock";
inline constexpr const char* kLeaseHeldElsewhere = "another runner owns this bot trigger profile";
// What the runner logs when it does not get the lease, whichever the cause.
inline constexpr const char* kLeaseRefused =
    "another runner owns this bot trigger profile, or the lease could not be opened";

class TriggerLease {
 public:
  // The lease, or none when the file cannot be opened (a link there is not followed) or another
  // open file holds the lock; `refusal`, when given, then tells which. The bots root is created
  // first (0700) when missing, as on a new home.
  static std::optional<TriggerLease> take(const std::filesystem::path& bots_root,
                                          std::string* refusal = nullptr);

  TriggerLease(TriggerLease&& other) noexcept;
  TriggerLease& operator=(TriggerLease&& other) noexcept;
  TriggerLease(const TriggerLease&) = delete;
  ~TriggerLease();

 private:
  explicit TriggerLease(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace vesk::desktop::bots
