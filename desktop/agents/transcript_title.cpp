#include "desktop/agents/transcript_title.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fs/lossy_utf8.hpp"
#include "core/json/json.hpp"
#include "core/text/trim.hpp"

namespace vesk::desktop::agents {
namespace {

namespace json = core::json;

// The trimmed string under `key`; none when absent, not a string or blank.
std::optional<std::string> title_member(const json::Value& entry, std::string_view key) {
  const json::Value* value = entry.get(key);
  if (!value || !value->is_string()) return std::nullopt;
  std::string_view trimmed = core::text::trim(value->as_string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

void read_entry(TranscriptTitleState& state, std::string_view line) {
  const bool ai = line.find("\"ai-title\"") != std::string_view::npos;
  const bool custom = line.find("\"custom-title\"") != std::string_view::npos;
  if (!ai && !custom) return;
  json::Value entry;
  try {
    entry = json::parse(line);
  } catch (const json::Error&) {
    return;
  }
  const json::Value* type = entry.get("type");
  if (!type || !type->is_string()) return;
  if (type->as_string() == "ai-title") state.ai_title = title_member(entry, "aiTitle");
  if (type->as_string() == "custom-title") state.custom_title = title_member(entry, "customTitle");
}

// Appends what lies past `offset` to `out`; false on a failure.
bool read_new_bytes(TranscriptTitleState& state, const std::filesystem::path& path,
                    std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0;
  if (ok && static_cast<uint64_t>(info.st_size) < state.offset) state.offset = 0;
  ok = ok && ::lseek(fd, static_cast<off_t>(state.offset), SEEK_SET) >= 0;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::optional<std::string> read_session_title(TranscriptTitleState& state,
                                              const std::filesystem::path& transcript) {
  std::string fresh;
  if (read_new_bytes(state, transcript, fresh)) {
    const size_t last_feed = fresh.rfind('\n');
    if (last_feed != std::string::npos) {
      state.offset += last_feed + 1;
      const std::string text =
          core::fs::to_lossy_utf8(std::string_view(fresh).substr(0, last_feed + 1));
      size_t start = 0;
      while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        read_entry(state, std::string_view(text).substr(start, end - start));
        start = end + 1;
      }
    }
  }
  if (state.custom_title) return state.custom_title;
  return state.ai_title;
}

}  // namespace vesk::desktop::agents
