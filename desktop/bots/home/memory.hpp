// A bot's memory: `MEMORY.md` in its folder, dated notes among the person's own lines, whose head
// loads into the bot's system prompt. When a new note would make the file too long, the oldest
// dated notes move to `memory/archive.md`, which never loads. Every file is reached through the
// no-follow layer of the held bot folder; operations are blocking file work.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kMemoryFile = "MEMORY.md";
inline constexpr std::string_view kMemoryFolder = "memory";
inline constexpr std::string_view kArchiveFile = "archive.md";
// What loads into the prompt (and what an add keeps `MEMORY.md` within, archive moves allowing).
inline constexpr uint32_t kMemoryMaxLines = 200;
inline constexpr uint32_t kMemoryMaxBytes = 24576;
// The most a text saved whole may hold.
inline constexpr size_t kMemorySaveLimit = 262144;

// Held around every read-modify-write and every whole write of any bot's `MEMORY.md`.
std::mutex& memory_file_lock();

// The lines of a text: split at "\n", a "\r" before it dropped; a final "\n" starts no empty line.
std::vector<std::string_view> text_lines(std::string_view text);

struct MemoryNote {
  std::vector<std::string> lines;
  bool dated = false;
  bool operator==(const MemoryNote&) const = default;
};

struct MemoryView {
  std::string text;
  uint32_t lines = 0;
  uint32_t bytes = 0;
  uint32_t loaded_lines = 0;
  uint32_t max_lines = kMemoryMaxLines;
  uint32_t max_bytes = kMemoryMaxBytes;
  bool operator==(const MemoryView&) const = default;
};
// clang-format off
VESK_JSON_RECORD(MemoryView, .module("vesk_ide_lib::bots::bot_memory")
    .doc(" The memory as the details tab shows it.")
    .fields(VESK_FIELD(text), VESK_FIELD(lines), VESK_FIELD(bytes),
            VESK_FIELD(loaded_lines).doc(" How many lines load into the prompt."),
            VESK_FIELD(max_lines), VESK_FIELD(max_bytes)))
// clang-format on

// The lines of a note dated `date`: the trimmed, masked text as "- [date] first line" and
// continuation lines indented by two spaces. Throws BotError (InvalidMemoryNote).
std::vector<std::string> make_memory_note(std::string_view text, std::string_view date);

// The entries of a memory text: dated notes with their continuation lines, and every other line
// as an undated entry of its own.
std::vector<MemoryNote> parse_memory_notes(std::string_view text);

// Adds a note dated `date`, first moving the oldest dated notes to the archive while the file
// would pass its limits. Answers how many notes moved. Throws BotError: InvalidMemoryNote (also
// when the memory would pass what a whole save may hold), or FolderAccess when a file cannot be
// read (missing is empty; not UTF-8, too large or a link is an error, so such a file is never
// replaced) or written.
size_t write_memory_with_archive(const HeldFolder& bot, std::string_view text,
                                 std::string_view date);

// Removes every dated note holding the fragment (case aside). Answers how many went. Throws
// BotError as the add does.
size_t remove_memory_note(const HeldFolder& bot, std::string_view fragment);

// The text of `MEMORY.md`; empty when it cannot be read for any reason.
std::string read_memory_file(const HeldFolder& bot);

// Writes the text unchanged as `MEMORY.md` and answers the view after the write. Throws BotError.
MemoryView save_memory_text(const HeldFolder& bot, std::string_view text);

// The memory as the details tab shows it; never fails.
MemoryView memory_view(const HeldFolder& bot);

struct LoadedPrefix {
  std::string text;
  uint32_t lines = 0;
  bool cut = false;
};
// The whole lines from the start that load into the prompt.
LoadedPrefix loaded_memory_prefix(std::string_view text);

// The memory block of the system prompt; empty when the memory is blank or unreadable.
std::string memory_prompt_block(const HeldFolder& bot);

}  // namespace vesk::desktop::bots
