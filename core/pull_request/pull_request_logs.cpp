#include "core/pull_request/pull_request_logs.hpp"

#include <chrono>
#include <vector>

#include "core/pull_request/run_gh.hpp"

namespace vesk::core::pull_request {
namespace {

constexpr std::chrono::seconds kLogLimit{90};
constexpr size_t kLinesKept = 400;
constexpr size_t kBytesKept = 200000;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The lines of `text` split at line feeds; a final line feed ends the last line, it does not
// start an empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// One log line's text: its leading byte-order marks and its timestamp (up to the first blank)
// removed, then its control sequences.
std::string step_line_text(std::string_view rest) {
  while (rest.starts_with(kByteOrderMark)) rest.remove_prefix(kByteOrderMark.size());
  const size_t blank = rest.find(' ');
  if (blank != std::string_view::npos) rest.remove_prefix(blank + 1);
  return strip_ansi_sequences(rest);
}

}  // namespace

std::optional<uint64_t> parse_actions_job_id(std::string_view details_url) {
  if (!details_url.starts_with("https://") ||
      details_url.find("/actions/runs/") == std::string_view::npos) {
    return std::nullopt;
  }
  constexpr std::string_view kJob = "/job/";
  const size_t job = details_url.find(kJob);
  if (job == std::string_view::npos) return std::nullopt;
  std::string_view part = details_url.substr(job + kJob.size());
  part = part.substr(0, part.find(kJob));
  uint64_t number = 0;
  size_t digits = 0;
  for (; digits < part.size() && part[digits] >= '0' && part[digits] <= '9'; ++digits) {
    const uint64_t digit = static_cast<uint64_t>(part[digits] - '0');
    if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  if (digits == 0) return std::nullopt;
  return number;
}

std::string strip_ansi_sequences(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\x1b' || i + 1 >= line.size()) {
      out += line[i];
      continue;
    }
    if (line[i + 1] != '[') {
      out += line[i];
      out += line[i + 1];
      ++i;
      continue;
    }
    size_t end = i + 2;
    while (end < line.size() && !is_ascii_letter(line[end])) ++end;
    if (end >= line.size()) break;  // no letter ends it: the rest of the line goes
    i = end;
  }
  return out;
}

std::string fold_check_log(std::string_view raw) {
  std::string out;
  std::string previous_step;
  const auto append = [&](std::string_view line) {
    out += line;
    out += '\n';
  };
  const std::vector<std::string_view> lines = split_lines(raw);
  const bool last_unended = !raw.empty() && raw.back() != '\n';
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = lines[n];
    // A carriage return before the line feed is no part of the line; a last line without a line
    // feed keeps it.
    if (line.ends_with('\r') && !(last_unended && n + 1 == lines.size())) line.remove_suffix(1);
    const size_t first_tab = line.find('\t');
    const size_t second_tab =
        first_tab == std::string_view::npos ? first_tab : line.find('\t', first_tab + 1);
    if (second_tab == std::string_view::npos) {
      append(strip_ansi_sequences(line));
      continue;
    }
    const std::string_view step = line.substr(first_tab + 1, second_tab - first_tab - 1);
    if (step != previous_step) {
      if (!out.empty()) append("");
      append("## " + std::string(step));
      previous_step = step;
    }
    std::string text = step_line_text(line.substr(second_tab + 1));
    if (text.starts_with("##[endgroup]")) continue;
    if (const size_t group = text.find("##[group]"); group != std::string::npos) {
      text.replace(group, std::string_view("##[group]").size(), "\xE2\x80\xBA ");
    }
    append(text);
  }
  return out;
}

CheckLog keep_log_tail(std::string_view folded) {
  const std::vector<std::string_view> lines = split_lines(folded);
  CheckLog log;
  const size_t first = lines.size() > kLinesKept ? lines.size() - kLinesKept : 0;
  log.truncated = first > 0;
  for (size_t i = first; i < lines.size(); ++i) {
    if (i > first) log.text += '\n';
    log.text += lines[i];
  }
  if (log.text.size() > kBytesKept) {
    size_t cut = log.text.size() - kBytesKept;
    while (cut < log.text.size() && is_continuation_byte(log.text[cut])) ++cut;
    log.text.erase(0, cut);
    log.truncated = true;
  }
  return log;
}

CheckLog read_check_log_body(const std::filesystem::path& worktree, const std::string& details_url,
                             bool failed_only) {
  const std::optional<uint64_t> job = parse_actions_job_id(details_url);
  if (!job) throw GhError::failed("this check has no GitHub Actions log");
  const std::string raw =
      run_gh({"run", "view", "--job", std::to_string(*job), failed_only ? "--log-failed" : "--log"},
             worktree, {}, kLogLimit);
  return keep_log_tail(fold_check_log(raw));
}

}  // namespace vesk::core::pull_request
