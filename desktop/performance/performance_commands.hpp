// The `performance_` commands and the capture's place in the desktop's set-up. Their failures
// reject with the bare message text.
#pragma once

#include <string>

#include "desktop/ipc/command_table.hpp"
#include "desktop/performance/performance_records.hpp"

namespace vesk::desktop::performance {

void register_performance_commands(ipc::CommandTable& table);

// The shell command that reads the live stream with curl; the token travels on curl's standard
// input as a configuration line, never among a process's arguments:
//   printf '%s\n' 'header = "Authorization: Bearer T"' | curl --disable --config - ... "URL"
std::string live_connection_command(const LiveCredentials& credentials);

}  // namespace vesk::desktop::performance
