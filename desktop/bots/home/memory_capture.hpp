// Automatic memory capture: a model reads a stretch of a bot's conversation beside the bot's
// memory and topics and answers the new lasting facts as JSON; each fact is filed as a memory
// note or a topic note, marked as perceived. The model is reached through an engine seam.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/bots/home/memory_topics.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

// The instructions the model gets with the capture input.
extern const std::string_view kMemoryArchivistPrompt;

struct CapturedNote {
  std::string text;
  std::optional<std::string> topic;
  std::optional<std::string> title;
  std::optional<std::string> aliases;
  bool operator==(const CapturedNote&) const = default;
};

// The input text the model reads: the memory (trimmed), the topics as "name (title)" and the
// conversation as it is.
std::string memory_capture_input(std::string_view memory, const std::vector<MemoryTopic>& topics,
                                 std::string_view conversation);

// The notes of the model's answer: at most 5, read from its first "{" to its last "}".
std::vector<CapturedNote> capture_memory_notes(std::string_view answer);

// A topic as the model wrote it ("Viagem a Lisboa!") made a topic name ("viagem-a-lisboa").
std::optional<std::string> normalize_topic_name(std::string_view topic);

// Files each note not yet in `MEMORY.md` (case aside) as "(percebido) <text>" dated `date`:
// without a topic in the memory, else in its topic. A note that fails is dropped. Answers how
// many were filed.
size_t file_captured_notes(const HeldFolder& bot, const std::vector<CapturedNote>& notes,
                           std::string_view date);

// The engine's one-shot completion: the bot's folder, the instructions and the input; the answer,
// or none when the engine failed.
using CaptureEngine = std::function<std::optional<std::string>(
    const HeldFolder& bot, std::string_view instructions, std::string_view input)>;

// One capture over a stretch of conversation: builds the input from the bot's memory and topics,
// asks the engine and files what it answers. Answers the number of notes filed, or none when no
// engine is set (nothing is read then) or the engine failed, so the caller reads the stretch
// again next time.
std::optional<size_t> capture_memory(const HeldFolder& bot, std::string_view conversation,
                                     std::string_view date, const CaptureEngine& engine);

}  // namespace vesk::desktop::bots
