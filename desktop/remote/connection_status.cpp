#include "desktop/remote/connection_status.hpp"

namespace vesk::desktop::remote {

std::string_view connection_status_name(ConnectionStatus status) {
  switch (status) {
    case ConnectionStatus::Connecting:
      return "connecting";
    case ConnectionStatus::Connected:
      return "connected";
    case ConnectionStatus::Reconnecting:
      return "reconnecting";
    case ConnectionStatus::Offline:
      return "offline";
    case ConnectionStatus::Unsupported:
      return "unsupported";
  }
  return "offline";
}

}  // namespace vesk::desktop::remote
