#include "desktop/terminal/prompt_submit_watcher.hpp"

#include <system_error>
#include <thread>

#include "core/text/utf8.hpp"
#include "desktop/log/log.hpp"
#include "desktop/terminal/plain_terminal_text.hpp"
#include "desktop/terminal/terminal_manager.hpp"
#include "pty_daemon/thread_name.hpp"

namespace vesk::desktop::terminal {
namespace {

constexpr size_t kComparedCharacters = 200;

// `text` without white space, cut to `limit` characters.
std::string without_whitespace(std::string_view text, size_t limit = std::string::npos) {
  std::string kept;
  size_t characters = 0;
  size_t pos = 0;
  while (pos < text.size() && characters < limit) {
    const size_t start = pos;
    const std::optional<char32_t> c = core::text::next_code_point(text, pos);
    if (c && core::text::is_whitespace(*c)) continue;
    kept.append(text.substr(start, pos - start));
    ++characters;
  }
  return kept;
}

}  // namespace

size_t prompt_echoes(std::string_view screen, std::string_view prompt) {
  const std::string wanted = without_whitespace(prompt, kComparedCharacters);
  if (wanted.empty()) return 0;
  const std::string shown = without_whitespace(plain_terminal_text(screen));
  size_t found = 0;
  for (size_t at = shown.find(wanted); at != std::string::npos;
       at = shown.find(wanted, at + wanted.size())) {
    ++found;
  }
  return found;
}

bool submit_when_echoed(const std::weak_ptr<TerminalManager>& manager, const std::string& id,
                        const std::string& prompt, uint8_t count, SubmitPacing pacing) {
  const size_t needed = static_cast<size_t>(count) + 1;
  for (int attempt = 0; attempt < pacing.tries; ++attempt) {
    std::this_thread::sleep_for(pacing.interval);
    const std::shared_ptr<TerminalManager> held = manager.lock();
    if (!held) return false;
    TerminalSnapshot snapshot;
    try {
      snapshot = held->terminal_snapshot(id);
    } catch (const TerminalError&) {
      return false;
    }
    if (!snapshot.running) return false;
    if (prompt_echoes(snapshot.data, prompt) < needed) continue;
    try {
      held->write_session_input(id, "\r");
    } catch (const TerminalError&) {
    }
    return true;
  }
  return false;
}

void start_prompt_submit_watcher(std::weak_ptr<TerminalManager> manager, std::string id,
                                 std::string prompt, uint8_t count) {
  try {
    std::thread([manager = std::move(manager), id = std::move(id), prompt = std::move(prompt),
                 count] {
      pty_daemon::name_this_thread("prompt-submit");
      submit_when_echoed(manager, id, prompt, count);
    }).detach();
  } catch (const std::system_error& e) {
    // The prompt stays typed but unsent; the user can press Enter.
    log::error("vesk_ide_lib::terminal::prompt_submit",
               std::string("Could not watch for the typed prompt: ") + e.what());
  }
}

}  // namespace vesk::desktop::terminal
