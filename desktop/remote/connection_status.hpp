// A host's connection state as the front end sees it, and the cell that holds it. The cell has a
// lock of its own, taken last and never held while another lock is taken.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/json/json.hpp"

namespace vesk::desktop::remote {

// JSON: "connecting", "connected", "reconnecting", "offline", "unsupported".
enum class ConnectionStatus { Connecting, Connected, Reconnecting, Offline, Unsupported };
// clang-format off
VESK_JSON_UNIT_ENUM(ConnectionStatus, .module("vesk_ide_lib::remote::server_connection")
    .variants(VESK_UNIT(Connecting), VESK_UNIT(Connected), VESK_UNIT(Reconnecting),
              VESK_UNIT(Offline), VESK_UNIT(Unsupported)))
// clang-format on

struct StatusReading {
  ConnectionStatus status = ConnectionStatus::Offline;
  std::optional<std::string> message;
};

class StatusCell {
 public:
  void set(ConnectionStatus status, std::optional<std::string> message = std::nullopt) {
    std::lock_guard guard(mutex_);
    reading_ = {status, std::move(message)};
  }
  StatusReading get() const {
    std::lock_guard guard(mutex_);
    return reading_;
  }

 private:
  mutable std::mutex mutex_;
  StatusReading reading_;
};

}  // namespace vesk::desktop::remote
