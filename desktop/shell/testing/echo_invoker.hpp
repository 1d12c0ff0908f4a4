// The commands of the loopback server's tests: answers `app_info`, and `snapshot` with 8 KiB of
// text (the size of a settings snapshot); refuses every other call.
#pragma once

#include <string>

#include "desktop/shell/bridge.hpp"

namespace vesk::desktop::shell::testing {

inline void echo_invoker(Call call, Reply reply) {
  if (call.cmd == "app_info") return reply.resolve(json::Value(json::Object{{"name", json::Value("vesk-ide")}}));
  if (call.cmd == "snapshot") return reply.resolve(json::Value(std::string(8192, 's')));
  reply.reject(json::Value(json::Object{{"kind", json::Value("internal")}, {"message", json::Value("no")}}));
}

}  // namespace vesk::desktop::shell::testing
