// A bot's home: the plain-text documents of its folder that the person reads and edits in the
// Files tab (the instructions, the memory, the memory topics and the read-only reports). Every
// file is reached through the no-follow layer from the bots root down, so a link planted in a
// bot's folder leads nowhere. A save compares the revision the editor started from with the one on
// disk under the process-wide lock of the document's kind (the one every writer of such a file
// holds), so of two saves from one revision the second answers a conflict. Failures are
// ipc::BotHomeError values, a kind alone.
//
//   documents inside <root>/<id>/
//     INSTRUCTIONS.md                       32,000 bytes
//     MEMORY.md                             262,144 bytes (missing: empty, revision "missing")
//     memory/<topic>.md                     65,536 bytes
//     artifacts/<report>/versions/000001.md 200,000 bytes (read-only here)
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"
#include "desktop/ipc/bot_home_failure.hpp"

namespace vesk::desktop::bots {

namespace home_file {
struct Instructions {};
struct Memory {};
struct Topic {
  std::string name;
};
struct Report {
  std::string name;
  uint32_t version = 0;
};
}  // namespace home_file

// Which document a command means.
struct BotHomeFile : std::variant<home_file::Instructions, home_file::Memory, home_file::Topic,
                                  home_file::Report> {
  using variant::variant;
};
// clang-format off
VESK_JSON_ENUM(BotHomeFile, .module("vesk_ide_lib::bots::bot_home").tag("kind")
    .variants(VESK_UNIT_ALT(home_file::Instructions), VESK_UNIT_ALT(home_file::Memory),
              VESK_STRUCT_ALT(home_file::Topic, VESK_FIELD(name)),
              VESK_STRUCT_ALT(home_file::Report, VESK_FIELD(name), VESK_FIELD(version))))
// clang-format on

struct BotHomeTopic {
  std::string name;
  std::string title;
  bool operator==(const BotHomeTopic&) const = default;
};
VESK_JSON_RECORD(BotHomeTopic, .module("vesk_ide_lib::bots::bot_home")
                                   .fields(VESK_FIELD(name), VESK_FIELD(title)))

struct BotHomeReport {
  std::string name;
  std::vector<uint32_t> versions;  // newest first
  bool operator==(const BotHomeReport&) const = default;
};
VESK_JSON_RECORD(BotHomeReport, .module("vesk_ide_lib::bots::bot_home")
                                    .fields(VESK_FIELD(name), VESK_FIELD(versions)))

struct BotHomeIndex {
  std::vector<BotHomeTopic> topics;
  std::vector<BotHomeReport> reports;
  bool operator==(const BotHomeIndex&) const = default;
};
VESK_JSON_RECORD(BotHomeIndex, .module("vesk_ide_lib::bots::bot_home")
                                   .fields(VESK_FIELD(topics), VESK_FIELD(reports)))

struct BotHomeDocument {
  std::string text;
  std::string revision;
  bool operator==(const BotHomeDocument&) const = default;
};
VESK_JSON_RECORD(BotHomeDocument, .module("vesk_ide_lib::bots::bot_home")
                                      .fields(VESK_FIELD(text), VESK_FIELD(revision)))

// The revision of a missing memory file.
inline constexpr std::string_view kMissingRevision = "missing";

// 1 to 40 bytes of `a`-`z`, `0`-`9` and `-`.
bool is_report_name(std::string_view name);
// The file of a report version: six digits at least, zero-padded, then ".md".
std::string report_version_file(uint32_t version);
// The version a file name stands for when it is exactly that form; none otherwise.
std::optional<uint32_t> report_version_of(std::string_view file_name);
// The lowercase hexadecimal SHA-256 of the text.
std::string home_revision(std::string_view text);

// The bot's folder held from the root, once its `bot.json` opens: unknownBot for an id that breaks
// the id rule, then the failure of the file-error table (a missing bot is notFound).
HeldFolder open_home_bot(const std::filesystem::path& root, std::string_view id);
// The failure kind of a failed file operation: notFound, conflict (the name exists), tooLarge, and
// other for everything else (a link met, a second hard link, text that is not UTF-8...).
ipc::BotHomeFailureKind home_failure_kind(const NoFollowError& error);
// The home failure of a failed file operation: its kind and, for "other", the sentence of its
// cause.
ipc::BotHomeError home_failure(const NoFollowError& error);
// Runs a file operation, turning a failure of the no-follow layer into its home failure.
template <class Step>
auto home_file_step(Step&& step) {
  try {
    return step();
  } catch (const NoFollowError& error) {
    throw home_failure(error);
  }
}
// Runs a command body: a home failure passes, any other failure answers "other".
template <class Body>
auto with_home_failures(Body&& body) {
  try {
    return body();
  } catch (const ipc::BotHomeError&) {
    throw;
  } catch (const std::exception&) {
    throw ipc::BotHomeError(ipc::BotHomeFailureKind::Other, std::string(ipc::kBotHomeFailed));
  }
}
// The lock held by every creation of a report version.
std::mutex& reports_lock();

BotHomeIndex list_home_documents(const std::filesystem::path& root, std::string_view id);
BotHomeDocument read_home_document(const std::filesystem::path& root, std::string_view id,
                                   const BotHomeFile& file);
// Writes the text when `expected` is the document's revision on disk and answers what was written
// (trimmed instructions, the memory unchanged, a topic with its secrets masked). Reports are never
// saved here (invalidRequest).
BotHomeDocument save_home_document(const std::filesystem::path& root, std::string_view id,
                                   const BotHomeFile& file, std::string_view expected,
                                   std::string_view text);

// Creates the report `name` with `text` as its first version: invalidName for a name that breaks
// the rule, tooLarge over 200,000 bytes, conflict when the report already has a version (or one
// appears meanwhile). Held under the reports lock.
void create_first_report(const HeldFolder& bot, std::string_view name, std::string_view text);

}  // namespace vesk::desktop::bots
