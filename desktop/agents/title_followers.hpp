// Following the conversation title of the agent in a terminal session, once its resume id is
// known: Claude Code titles from the session's transcript (<id>.jsonl anywhere below the
// projects folder of CLAUDE_CONFIG_DIR, else ~/.claude), Codex titles from its app server on a
// "codex-title-reader" thread. OpenCode and OMP have no follower.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/agents/session_recorder.hpp"
#include "desktop/agents/title_sink.hpp"
#include "desktop/agents/transcript_title.hpp"

namespace vesk::desktop::agents {

// The shared state of one Claude follower; its lock serialises the watch's events.
struct TitleFollowState {
  std::mutex mutex;
  std::optional<std::string> last_title;
  TranscriptTitleState reader;
  TitleSink on_title;
};

// One read of the transcript and, when the title changed, one hand-on. Called under the lock.
void poll_session_title(TitleFollowState& state, const std::filesystem::path& transcript);

// The Claude projects folder: CLAUDE_CONFIG_DIR/projects, else <home>/.claude/projects.
std::optional<std::filesystem::path> claude_projects_folder();

// Starts the follower that applies to `harness` and stores it in the recorder under
// `session_id`; when none applies (or it cannot start: logged), the session's entry is removed.
void follow_agent_titles(SessionRecorder& recorder, const std::string& session_id,
                         HarnessId harness, const std::string& resume_id);

}  // namespace vesk::desktop::agents
