#include "desktop/bots/home/memory_topics.hpp"

#include <algorithm>
#include <cstdint>

#include "core/files/text.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/home/memory.hpp"
#include "desktop/bots/home/memory_files.hpp"
#include "desktop/bots/home/memory_redaction.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr size_t kTopicNameMax = 48;
constexpr size_t kTopicsBlockMax = 40;
constexpr size_t kTopicsBlockBytes = 2000;

BotError invalid_note(std::string_view reason) {
  return BotError(BotError::Kind::InvalidMemoryNote, reason);
}

BotError too_large() {
  return invalid_note("a topic can hold up to 64 KB");
}

void write_topic_file(const HeldFolder& bot, const std::string& file, std::string_view text) {
  try {
    replace_file_no_follow(create_held_subdir(bot, kMemoryFolder), file, text);
  } catch (const NoFollowError& e) {
    throw BotError::folder_access(ipc::error_message(e));
  }
}

// The front-matter block, without its opening and closing lines; none when the text has none.
std::optional<std::string_view> front_matter(std::string_view text, size_t& close) {
  if (!text.starts_with("---\n")) return std::nullopt;
  close = text.find("\n---", 4);
  if (close == std::string_view::npos) return std::nullopt;
  return text.substr(4, close - 4);
}

std::string_view trim_brackets(std::string_view value) {
  while (!value.empty() && (value.front() == '[' || value.front() == ']')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '[' || value.back() == ']')) value.remove_suffix(1);
  return value;
}

}  // namespace

std::mutex& topic_file_lock() {
  static std::mutex lock;
  return lock;
}

bool is_valid_topic_name(std::string_view name) {
  if (name.empty() || name.size() > kTopicNameMax || name == "archive") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string topic_file_name(std::string_view name) {
  if (!is_valid_topic_name(name))
    throw invalid_note("a topic name has lowercase letters, digits and dashes");
  return std::string(name) + ".md";
}

std::string read_memory_topic(const HeldFolder& bot, std::string_view name) {
  const std::string file = topic_file_name(name);
  try {
    return read_text_no_follow(open_held_subdir(bot, kMemoryFolder), file, kWholeFile);
  } catch (const NoFollowError&) {
    throw invalid_note("there is no topic " + std::string(name));
  }
}

void write_memory_topic(const HeldFolder& bot, std::string_view name, std::string_view text) {
  const std::string file = topic_file_name(name);
  const std::lock_guard guard(topic_file_lock());
  const std::string masked = redact_secrets(text);
  if (masked.size() > kTopicLimit) throw too_large();
  write_topic_file(bot, file, masked);
}

void add_topic_note(const HeldFolder& bot, std::string_view name,
                    const std::optional<std::string>& title,
                    const std::optional<std::string>& aliases, std::string_view text,
                    std::string_view date) {
  const std::string file = topic_file_name(name);
  const std::vector<std::string> note = make_memory_note(text, date);
  const std::lock_guard guard(topic_file_lock());
  std::optional<std::string> topic;
  try {
    topic = read_text_no_follow(open_held_subdir(bot, kMemoryFolder), file, kWholeFile);
  } catch (const NoFollowError& e) {
    // No folder or no file is a new topic; a file that cannot be read is never replaced.
    if (e.kind() != NoFollowError::Kind::NotFound)
      throw BotError::folder_access(ipc::error_message(e));
  }
  if (!topic) {
    topic = "---\ntitle: " + redact_secrets(core::text::trim(title ? *title : name)) +
            "\naliases: " + redact_secrets(core::text::trim(aliases ? *aliases : "")) + "\n---\n";
  }
  if (!topic->ends_with('\n')) *topic += '\n';
  for (const std::string& line : note) {
    *topic += line;
    *topic += '\n';
  }
  if (topic->size() > kTopicLimit) throw too_large();
  write_topic_file(bot, file, *topic);
}

std::string read_front_matter_field(std::string_view text, std::string_view key) {
  size_t close = 0;
  const std::optional<std::string_view> block = front_matter(text, close);
  if (!block) return {};
  for (std::string_view line : text_lines(*block)) {
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
      return std::string(trim_brackets(core::text::trim(line.substr(key.size() + 1))));
    }
  }
  return {};
}

std::string_view strip_front_matter(std::string_view text) {
  size_t close = 0;
  if (!front_matter(text, close)) return text;
  std::string_view body = text.substr(close + 4);
  if (body.starts_with('\n')) body.remove_prefix(1);
  return body;
}

MemoryTopic memory_topic_summary(std::string_view name, std::string_view text) {
  MemoryTopic topic;
  topic.name = std::string(name);
  topic.title = read_front_matter_field(text, "title");
  if (topic.title.empty()) topic.title = topic.name;
  topic.description = read_front_matter_field(text, "description");
  const std::string aliases = read_front_matter_field(text, "aliases");
  std::string_view rest = aliases;
  for (;;) {
    const size_t comma = rest.find(',');
    const std::string_view piece = core::text::trim(rest.substr(0, comma));
    if (!piece.empty()) topic.aliases.push_back(core::files::unicode_lower(piece));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return topic;
}

std::vector<TopicFile> read_memory_topics(const HeldFolder& bot) {
  std::vector<TopicFile> topics;
  try {
    const HeldFolder folder = open_held_subdir(bot, kMemoryFolder);
    for (const HeldEntry& entry : list_held_entries(folder, SIZE_MAX)) {
      if (entry.kind != EntryKind::File || !entry.name.ends_with(".md")) continue;
      const std::string_view name = std::string_view(entry.name).substr(0, entry.name.size() - 3);
      if (!is_valid_topic_name(name)) continue;
      try {
        topics.push_back({std::string(name), read_text_no_follow(folder, entry.name, kWholeFile)});
      } catch (const NoFollowError&) {
        // Unreadable, a link by now, or not UTF-8: not a topic to show.
      }
    }
  } catch (const NoFollowError&) {
    return {};
  }
  std::sort(topics.begin(), topics.end(),
            [](const TopicFile& a, const TopicFile& b) { return a.name < b.name; });
  return topics;
}

std::vector<MemoryTopic> list_memory_notes(const HeldFolder& bot) {
  std::vector<MemoryTopic> summaries;
  for (const TopicFile& topic : read_memory_topics(bot)) {
    summaries.push_back(memory_topic_summary(topic.name, topic.text));
  }
  return summaries;
}

std::string memory_topics_prompt(const HeldFolder& bot) {
  const std::vector<MemoryTopic> topics = list_memory_notes(bot);
  if (topics.empty()) return {};
  std::string block =
      "Seus t\u00f3picos de mem\u00f3ria (notas longas, que n\u00e3o carregam sozinhas; leia um "
      "com "
      "bot_memory_topic quando precisar):\n";
  for (size_t i = 0; i < topics.size() && i < kTopicsBlockMax; ++i) {
    const MemoryTopic& topic = topics[i];
    std::string line = "- " + topic.name + ": " + topic.title;
    if (!topic.description.empty()) line += " \u2014 " + topic.description;
    line += '\n';
    if (block.size() + line.size() > kTopicsBlockBytes) break;
    block += line;
  }
  return block;
}

}  // namespace vesk::desktop::bots
