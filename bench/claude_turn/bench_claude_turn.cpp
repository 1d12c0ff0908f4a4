// The memory a bot turn takes for one very long answer, as the process's peak resident memory
// during the turn above what it held before (the peak is reset first through
// /proc/self/clear_refs), each case in a fresh child process:
//   claude_result_line_plain / _escaped: a Claude CLI turn reading a result line of 60 MiB that the
//       fake CLI prints, as plain text and with an escaped line break every 80 bytes (the CLI's
//       own memory is not counted);
//   chat_reply_stored: the bot chat storing a reply of 60 MiB in the thread's conversation.
// Ends with `ratio NAME: VALUE` lines: the peak's rise over the answer's size (the line reading's
// target is below about 2).
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "bench/proc_status.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/engine.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/engines/claude_turn.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace bots = vesk::desktop::bots;

constexpr size_t kLineBytes = size_t{60} << 20;

// A field of /proc/self/status in KiB.
long status_kb(const char* field) { return vesk::bench::status_kib("self", field); }

void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The result line: `result` filled to about kLineBytes, with "\n" escapes when `escaped`.
std::string result_line(bool escaped) {
  std::string text;
  text.reserve(kLineBytes + 64);
  text += R"({"type":"result","subtype":"success","is_error":false,"result":")";
  while (text.size() < kLineBytes) {
    text.append(78, 'a');
    text += escaped ? "\\n" : "aa";
  }
  text += R"(","session_id":"s"})";
  return text;
}

// An engine whose every answer is kLineBytes of text.
class LongAnswers final : public bots::BotEngine {
 public:
  bots::EngineReply reply(const bots::BotConversation&, const std::string&,
                          bots::TurnObserver&) override {
    return bots::EngineReply{std::string(kLineBytes, 'a'), true, false};
  }
  bots::EngineReply ask(const fs::path&, const std::string&, const std::string&) override {
    return {};
  }
  bool stop(const bots::BotConversation&) override { return false; }
  bots::EngineReply reply_with_image(const bots::BotConversation& conversation,
                                     const std::string& text, bool,
                                     const std::optional<bots::EngineImage>&,
                                     bots::TurnObserver& observer) override {
    return reply(conversation, text, observer);
  }
  bots::EngineReply reply_private(const bots::BotConversation& conversation,
                                  const std::string& text, bool,
                                  bots::TurnObserver& observer) override {
    return reply(conversation, text, observer);
  }
};

double measure_stored(const fs::path& dir) {
  const fs::path root = dir / "bots";
  fs::create_directories(root / "ana");
  std::ofstream(root / "ana" / "bot.json") << R"({"name":"Ana"})";
  std::ofstream(root / "ana" / "INSTRUCTIONS.md") << "Be brief.";
  const std::string thread = "0123456789abcdef0123456789abcdef";
  bots::create_thread_folder(bots::open_bot_folder(root, "ana"), thread, "");
  auto chat = bots::BotChat::create(root, std::make_shared<LongAnswers>());
  const long before = status_kb("VmRSS");
  reset_peak();
  const bots::Submitted answered =
      chat->submit_person_message("ana", thread, {"q1", "hi", {}}, false, {});
  const long peak = status_kb("VmHWM");
  if (!std::holds_alternative<bots::submitted::Answered>(answered)) {
    std::fprintf(stderr, "the chat did not answer\n");
    std::exit(1);
  }
  chat->shut_down();
  const double rise = static_cast<double>(peak - before) * 1024.0;
  std::printf("stored: reply %.1f MiB, peak rise %.1f MiB\n",
              static_cast<double>(kLineBytes) / (1 << 20), rise / (1 << 20));
  return rise / static_cast<double>(kLineBytes);
}

double measure(const fs::path& dir, bool escaped) {
  const fs::path script = dir / (escaped ? "escaped" : "plain");
  {
    std::ofstream out(script, std::ios::binary);
    const std::string line = result_line(escaped);
    out << line << "\n";
  }
  ::setenv("FAKE_CLAUDE_SCRIPT", script.c_str(), 1);
  bots::ClaudeTurn turn;
  turn.folder = dir / "bot";
  turn.home = dir / "home";
  fs::create_directories(turn.folder);
  fs::create_directories(turn.home);
  turn.message.assign(1, 'x');
  bots::QuietObserver quiet;
  const long before = status_kb("VmRSS");
  reset_peak();
  const bots::EngineReply reply = bots::run_claude_turn(turn, {}, quiet);
  const long peak = status_kb("VmHWM");
  if (!reply.ok || reply.text.size() < kLineBytes / 10 * 9) {
    std::fprintf(stderr, "the turn did not answer the long result: %s\n",
                 reply.text.substr(0, 200).c_str());
    std::exit(1);
  }
  const double rise = static_cast<double>(peak - before) * 1024.0;
  std::printf("%s: line %.1f MiB, peak rise %.1f MiB\n", escaped ? "escaped" : "plain",
              static_cast<double>(kLineBytes) / (1 << 20), rise / (1 << 20));
  return rise / static_cast<double>(kLineBytes);
}

// Each case in a fresh child process: what the allocator kept from one case would count in the
// next one's peak.
double measure_apart(const std::function<double()>& measure) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::exit(1);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const double ratio = measure();
    std::fflush(stdout);
    (void)!::write(pipe_fds[1], &ratio, sizeof ratio);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  double ratio = -1;
  const bool read_all = ::read(pipe_fds[0], &ratio, sizeof ratio) == sizeof ratio;
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!read_all || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  return ratio;
}

}  // namespace

int main() {
  vesk::testing::TempDir dir;
  ::setenv("PATH", (std::string(VESK_FAKE_CLAUDE_DIR) + ":" + std::getenv("PATH")).c_str(), 1);
  ::setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
  const double plain = measure_apart([&] { return measure(dir.path(), false); });
  const double escaped = measure_apart([&] { return measure(dir.path(), true); });
  const double stored = measure_apart([&] { return measure_stored(dir.path()); });
  std::printf("ratio claude_result_line_plain: %.2f\n", plain);
  std::printf("ratio claude_result_line_escaped: %.2f\n", escaped);
  std::printf("ratio chat_reply_stored: %.2f\n", stored);
  return 0;
}
