// The turns that run now, by work-origin key ("bot:<bot>:<thread | ch-channel>"): each holds the
// stop flag the person sets and the engine reads. The tool gate asks it whether a call still
// belongs to the active turn of its origin. A later turn of the same key replaces the earlier one;
// a turn that ends removes only its own entry, so the later turn stays stoppable.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vesk::desktop::bots {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

class ActiveTurns {
 public:
  // A fresh flag, now the active turn of `key`.
  StopFlag begin(const std::string& key);
  // Sets the active turn's flag; false when none runs under `key`.
  bool stop(const std::string& key);
  // Whether `flag` is the active turn of `key` and was not stopped.
  bool is_active(const std::string& key, const StopFlag& flag) const;
  // Removes `key` when `flag` is still its active turn.
  void end(const std::string& key, const StopFlag& flag);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, StopFlag> turns_;
};

// Holds a turn active from its start to its end.
class ActiveTurn {
 public:
  ActiveTurn(ActiveTurns& turns, std::string key)
      : turns_(turns), key_(std::move(key)), flag_(turns_.begin(key_)) {}
  ~ActiveTurn() { turns_.end(key_, flag_); }
  ActiveTurn(const ActiveTurn&) = delete;
  ActiveTurn& operator=(const ActiveTurn&) = delete;
  const StopFlag& flag() const { return flag_; }
  const std::string& key() const { return key_; }

 private:
  ActiveTurns& turns_;
  std::string key_;
  StopFlag flag_;
};

}  // namespace vesk::desktop::bots
