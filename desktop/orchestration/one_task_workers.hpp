// The one-task worker registry's writer.
#pragma once

#include <filesystem>
#include <string>

namespace vesk::desktop::orchestration {

// Records (`add`) or forgets the session in `bot-one-task-terminals.json` beside `bots_root`;
// recording twice or forgetting an unknown id writes nothing. Throws OrchestrationError (Host)
// with the registry's failure, or "Too many one-task workers are recorded.".
void record_one_task_worker(const std::filesystem::path& bots_root, const std::string& session_id,
                            bool add);

}  // namespace vesk::desktop::orchestration
