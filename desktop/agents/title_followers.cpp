#include "desktop/agents/title_followers.hpp"

#include <thread>

#include "core/agents/hook_signal.hpp"
#include "core/fs/home_folder.hpp"
#include "desktop/agents/codex_title_stream.hpp"
#include "desktop/agents/folder_tree_watch.hpp"
#include "desktop/agents/stop_channel.hpp"
#include "desktop/log/log.hpp"
#include "pty_daemon/thread_name.hpp"

namespace vesk::desktop::agents {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRecordsTarget = "vesk_ide_lib::terminal::session_records";
constexpr std::string_view kTitleTarget = "vesk_ide_lib::agents::session_title";

class ClaudeFollower : public TitleFollower {
 public:
  ClaudeFollower(std::shared_ptr<TitleFollowState> state, std::unique_ptr<FolderTreeWatch> watch)
      : state_(std::move(state)), watch_(std::move(watch)) {}

 private:
  std::shared_ptr<TitleFollowState> state_;
  std::unique_ptr<FolderTreeWatch> watch_;
};

class CodexFollower : public TitleFollower {
 public:
  explicit CodexFollower(StopSender stop) : stop_(std::move(stop)) {}

 private:
  StopSender stop_;
};

// The transcript of the session, if it exists already below the projects folder.
std::optional<fs::path> find_transcript(const fs::path& projects, const std::string& file_name) {
  std::error_code ec;
  for (fs::directory_iterator it(projects, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code file_ec;
    const fs::path candidate = it->path() / file_name;
    if (fs::is_regular_file(candidate, file_ec)) return candidate;
  }
  return std::nullopt;
}

void log_follow_failure(const std::string& session_id, const std::string& why) {
  log::error(kRecordsTarget, "could not follow the agent title of " + session_id + ": " + why);
}

std::unique_ptr<TitleFollower> follow_claude(const std::string& session_id, TitleSink sink) {
  const std::optional<fs::path> projects = claude_projects_folder();
  if (!projects) return nullptr;
  const std::string file_name = sink.resume_id + ".jsonl";
  const std::optional<fs::path> transcript = find_transcript(*projects, file_name);
  auto state = std::make_shared<TitleFollowState>();
  state->on_title = std::move(sink);
  std::unique_ptr<FolderTreeWatch> watch;
  try {
    watch = std::make_unique<FolderTreeWatch>(
        *projects, "agent-title-" + session_id,
        [state, file_name](const std::vector<fs::path>& paths) {
          std::lock_guard<std::mutex> held(state->mutex);
          for (const fs::path& path : paths) {
            if (path.filename() == file_name) poll_session_title(*state, path);
          }
        },
        [](const std::string& error) {
          log::error(kTitleTarget, "could not watch an agent title: " + error);
        });
  } catch (const std::exception& e) {
    log_follow_failure(session_id, e.what());
    return nullptr;
  }
  if (transcript) {
    std::lock_guard<std::mutex> held(state->mutex);
    poll_session_title(*state, *transcript);
  }
  return std::make_unique<ClaudeFollower>(std::move(state), std::move(watch));
}

// The "codex-title-reader" thread: waits for the endpoint, then runs the title stream.
void read_codex_titles(fs::path endpoint, StopReceiver stop, TitleSink sink) {
  pty_daemon::name_this_thread("codex-title-reader");
  while (!codex_endpoint_ready(endpoint)) {
    if (stop.wait_for(std::chrono::seconds(1))) return;
  }
  const std::string thread_id = sink.resume_id;
  run_codex_title_stream(endpoint, thread_id, stop, std::move(sink));
}

std::unique_ptr<TitleFollower> follow_codex(SessionRecorder& recorder,
                                            const std::string& session_id, TitleSink sink) {
  const std::optional<CodexTitles> titles = recorder.codex_titles()->get();
  if (!titles) return nullptr;
  std::optional<fs::path> endpoint = codex_endpoint_path(titles->endpoint_folder, session_id);
  if (!endpoint) return nullptr;
  auto [sender, receiver] = make_stop_channel();
  try {
    std::thread(read_codex_titles, std::move(*endpoint), std::move(receiver), std::move(sink))
        .detach();
  } catch (const std::system_error& e) {
    log_follow_failure(session_id, e.what());
    return nullptr;
  }
  return std::make_unique<CodexFollower>(std::move(sender));
}

}  // namespace

void poll_session_title(TitleFollowState& state, const fs::path& transcript) {
  std::optional<std::string> title = read_session_title(state.reader, transcript);
  if (!title || title == state.last_title) return;
  state.last_title = title;
  state.on_title.offer(*title);
}

std::optional<fs::path> claude_projects_folder() {
  if (const char* config = std::getenv("CLAUDE_CONFIG_DIR")) return fs::path(config) / "projects";
  const std::optional<fs::path> home = core::fs::user_home_folder();
  if (!home) return std::nullopt;
  return *home / ".claude" / "projects";
}

void follow_agent_titles(SessionRecorder& recorder, const std::string& session_id,
                         HarnessId harness, const std::string& resume_id) {
  std::unique_ptr<TitleFollower> follower;
  if (core::agents::is_agent_session_id(resume_id)) {
    TitleSink sink{session_id, resume_id, recorder.database(), recorder.inner()};
    if (harness == HarnessId::Claude) follower = follow_claude(session_id, std::move(sink));
    if (harness == HarnessId::Codex) follower = follow_codex(recorder, session_id, std::move(sink));
  }
  recorder.set_follower(session_id, std::move(follower));
}

}  // namespace vesk::desktop::agents
