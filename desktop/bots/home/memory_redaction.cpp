#include "desktop/bots/home/memory_redaction.hpp"

#include <array>
#include <vector>

#include "core/files/text.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"
#include "desktop/bots/home/memory.hpp"

namespace vesk::desktop::bots {
namespace {

using core::files::scalar_count;

std::string mask(size_t chars) {
  return "\u00abredacted " + std::to_string(chars) + " chars\u00bb";
}

constexpr std::string_view kMaskStart = "\u00ab";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

size_t find_ascii_case_insensitive(std::string_view text, std::string_view word, size_t from) {
  for (size_t i = from; i + word.size() <= text.size(); ++i) {
    if (core::files::equals_ascii_case_insensitive(text.substr(i, word.size()), word)) return i;
  }
  return std::string_view::npos;
}

// A value after "keyword:" or "keyword=" is masked with everything after it on the line.
std::string mask_keyword_value(std::string_view line) {
  static constexpr std::array<std::string_view, 8> kKeywords = {
      "password", "passwd", "senha", "secret", "token", "api_key", "apikey", "api-key"};
  for (std::string_view keyword : kKeywords) {
    size_t at = find_ascii_case_insensitive(line, keyword, 0);
    while (at != std::string_view::npos) {
      const std::string_view rest = core::text::trim_start(line.substr(at + keyword.size()));
      if (!rest.empty() && (rest.front() == ':' || rest.front() == '=')) {
        const std::string_view after = rest.substr(1);
        const std::string_view value = core::text::trim(after);
        if (!value.empty() && !value.starts_with(kMaskStart)) {
          const size_t value_start = line.size() - core::text::trim_start(after).size();
          return std::string(line.substr(0, value_start)) + mask(scalar_count(value));
        }
      }
      at = find_ascii_case_insensitive(line, keyword, at + keyword.size());
    }
  }
  return std::string(line);
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// A long run of key characters with letters and digits both, as random keys are.
bool is_long_key(std::string_view core) {
  if (core.size() < 40) return false;
  bool letter = false;
  bool digit = false;
  for (char c : core) {
    if (is_ascii_letter(c)) {
      letter = true;
    } else if (is_ascii_digit(c)) {
      digit = true;
    } else if (c != '-' && c != '_') {
      return false;
    }
  }
  return letter && digit;
}

bool looks_like_token(std::string_view core, std::string_view previous_core) {
  static constexpr std::array<std::string_view, 7> kLongPrefixes = {
      "sk-", "ghp_", "gho_", "ghu_", "ghs_", "github_pat_", "xox"};
  const size_t chars = scalar_count(core);
  for (std::string_view prefix : kLongPrefixes) {
    if (core.starts_with(prefix) && chars >= 20) return true;
  }
  if (core.starts_with("AKIA") && chars >= 16) return true;
  if (core.starts_with("AIza") && chars >= 30) return true;
  // Every Base64URL-encoded JSON object, so every JSON Web Token, starts so.
  if (core.starts_with("eyJ") && chars >= 30) return true;
  if (is_long_key(core)) return true;
  return chars >= 16 && core::files::equals_ascii_case_insensitive(previous_core, "bearer");
}

// The word without the quotes, brackets and punctuation around it.
std::string_view word_core(std::string_view word, size_t& lead) {
  static constexpr std::string_view kStripped = "\"'()[],;.";
  const size_t first = word.find_first_not_of(kStripped);
  if (first == std::string_view::npos) {
    lead = word.size();
    return {};
  }
  const size_t last = word.find_last_not_of(kStripped);
  lead = first;
  return word.substr(first, last - first + 1);
}

std::string mask_token_words(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::string previous_core;
  size_t pos = 0;
  while (pos < line.size()) {
    // The white space before the word, copied as it is.
    size_t word_start = pos;
    while (word_start < line.size()) {
      size_t next = word_start;
      const auto c = core::text::next_code_point(line, next);
      if (!c || !core::text::is_whitespace(*c)) break;
      word_start = next;
    }
    out.append(line.substr(pos, word_start - pos));
    size_t word_end = word_start;
    while (word_end < line.size()) {
      size_t next = word_end;
      const auto c = core::text::next_code_point(line, next);
      if (c && core::text::is_whitespace(*c)) break;
      word_end = next;
    }
    pos = word_end;
    if (word_end == word_start) continue;
    const std::string_view word = line.substr(word_start, word_end - word_start);
    size_t lead = 0;
    const std::string_view core = word_core(word, lead);
    if (!core.empty() && !core.starts_with(kMaskStart) && looks_like_token(core, previous_core)) {
      out.append(word.substr(0, lead));
      out += mask(scalar_count(core));
      out.append(word.substr(lead + core.size()));
    } else {
      out.append(word);
    }
    previous_core = std::string(core);
  }
  return out;
}

}  // namespace

std::string redact_secrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  const auto emit = [&](std::string_view line) {
    if (!first) out += '\n';
    out.append(line);
    first = false;
  };
  bool in_key = false;
  size_t key_chars = 0;
  for (std::string_view line : text_lines(text)) {
    const bool ends_block = contains(line, "-----END");
    if (in_key) {
      key_chars += scalar_count(line) + 1;
      if (ends_block) {
        emit(mask(key_chars));
        in_key = false;
      }
      continue;
    }
    if (contains(line, "-----BEGIN") && contains(line, "PRIVATE KEY")) {
      if (ends_block) {
        emit(mask(scalar_count(line)));
      } else {
        in_key = true;
        key_chars = scalar_count(line) + 1;
      }
      continue;
    }
    emit(mask_token_words(mask_keyword_value(line)));
  }
  if (in_key) emit(mask(key_chars));
  return out;
}

}  // namespace vesk::desktop::bots
