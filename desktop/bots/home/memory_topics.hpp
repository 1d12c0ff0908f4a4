// A bot's memory topics: one Markdown file `memory/<name>.md` per subject, with a front-matter
// block giving its title, description and other words for it. Topics do not load by themselves:
// the prompt lists them, and the recall block quotes the paragraphs a message touches. Files are
// reached through the no-follow layer of the held bot folder; operations are blocking file work.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

// The most a topic file holds after a write or an append. Topics are read whole: a larger file
// written by hand is still read, listed and recalled, and only a change to it is refused.
inline constexpr size_t kTopicLimit = 65536;

// Held around every write of any bot's topic file.
std::mutex& topic_file_lock();

// 1 to 48 bytes of lower-case ASCII letters, digits and "-", and not "archive".
bool is_valid_topic_name(std::string_view name);
// "<name>.md" of a valid name. Throws BotError (InvalidMemoryNote).
std::string topic_file_name(std::string_view name);

// The topic's whole text. Throws BotError: InvalidMemoryNote for a bad name or any failure to
// read it ("there is no topic <name>").
std::string read_memory_topic(const HeldFolder& bot, std::string_view name);

// Replaces the topic with the masked text. Throws BotError.
void write_memory_topic(const HeldFolder& bot, std::string_view name, std::string_view text);

// Appends a note dated `date`, starting the file with its front matter when it is new. A file
// that exists but cannot be read is left as it is (FolderAccess). Throws BotError.
void add_topic_note(const HeldFolder& bot, std::string_view name,
                    const std::optional<std::string>& title,
                    const std::optional<std::string>& aliases, std::string_view text,
                    std::string_view date);

// The front-matter field `key` of a topic text; empty when missing.
std::string read_front_matter_field(std::string_view text, std::string_view key);
// The text after its front matter (all of it when there is none).
std::string_view strip_front_matter(std::string_view text);

struct MemoryTopic {
  std::string name;
  std::string title;
  std::string description;
  std::vector<std::string> aliases;
  bool operator==(const MemoryTopic&) const = default;
};

MemoryTopic memory_topic_summary(std::string_view name, std::string_view text);

struct TopicFile {
  std::string name;
  std::string text;
};
// Every readable topic of the bot with its text, sorted by name (bytes). Never fails: an
// unreadable folder lists none, and a file that is no regular UTF-8 file is left out.
std::vector<TopicFile> read_memory_topics(const HeldFolder& bot);

// The summaries of the bot's topics, sorted by name; never fails.
std::vector<MemoryTopic> list_memory_notes(const HeldFolder& bot);

// The topics block of the system prompt; empty when the bot has no topic.
std::string memory_topics_prompt(const HeldFolder& bot);

}  // namespace vesk::desktop::bots
