#include "desktop/bots/home/home.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/files/file_content.hpp"
#include "core/files/text.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "desktop/bots/home/memory.hpp"
#include "desktop/bots/home/memory_redaction.hpp"
#include "desktop/bots/home/memory_topics.hpp"
#include "desktop/bots/registry/changes.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/rules.hpp"

namespace vesk::desktop::bots {
namespace {

using ipc::BotHomeError;
using Failure = ipc::BotHomeFailureKind;

constexpr std::string_view kReportsFolder = "artifacts";
constexpr std::string_view kVersionsFolder = "versions";
constexpr std::string_view kMarkdown = ".md";

constexpr size_t kMemoryLimit = kMemorySaveLimit;
constexpr size_t kReportLimit = 200'000;

// What a listing looks at and keeps.
constexpr size_t kListedEntries = 1'024;
constexpr size_t kVersionBudget = 4'096;
constexpr size_t kKeptTopics = 200;
constexpr size_t kKeptReports = 200;
constexpr size_t kKeptVersions = 200;
constexpr size_t kTitleCharacters = 100;

[[noreturn]] void refuse(Failure kind) {
  throw BotHomeError(kind);
}

bool is_lower_name(std::string_view name, size_t most) {
  return !name.empty() && name.size() <= most && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

BotHomeDocument document_of(std::string text) {
  std::string revision = home_revision(text);
  return BotHomeDocument{std::move(text), std::move(revision)};
}

// Where a document lies: its folder, held from the bot folder down, its file name and read limit.
// A save reads and writes through the one held folder.
struct Place {
  HeldFolder folder;
  std::string name;
  size_t limit = 0;
};

// The limit of each kind, checked before anything is opened.
size_t limit_of(const BotHomeFile& file) {
  if (std::holds_alternative<home_file::Instructions>(file)) return kInstructionsByteLimit;
  if (std::holds_alternative<home_file::Memory>(file)) return kMemoryLimit;
  if (std::holds_alternative<home_file::Topic>(file)) return kTopicLimit;
  return kReportLimit;
}

// Checks the name, then opens the folders on the way (each must exist).
Place place_of(const HeldFolder& bot, const BotHomeFile& file) {
  if (std::holds_alternative<home_file::Instructions>(file)) {
    return Place{bot, std::string(kInstructionsFile), kInstructionsByteLimit};
  }
  if (std::holds_alternative<home_file::Memory>(file)) {
    return Place{bot, std::string(kMemoryFile), kMemoryLimit};
  }
  if (const auto* topic = std::get_if<home_file::Topic>(&file)) {
    if (!is_valid_topic_name(topic->name)) refuse(Failure::InvalidName);
    return Place{home_file_step([&] { return open_held_subdir(bot, kMemoryFolder); }),
                 topic_file_name(topic->name), kTopicLimit};
  }
  const auto& report = std::get<home_file::Report>(file);
  if (report.version == 0 || !is_report_name(report.name)) refuse(Failure::InvalidName);
  return Place{home_file_step([&] {
                 return open_held_subdir(
                     open_held_subdir(open_held_subdir(bot, kReportsFolder), report.name),
                     kVersionsFolder);
               }),
               report_version_file(report.version), kReportLimit};
}

// The document as it is on disk; a missing memory reads as the empty text, revision "missing".
BotHomeDocument read_at(const Place& place, const BotHomeFile& file) {
  try {
    return document_of(read_text_no_follow(place.folder, place.name, place.limit));
  } catch (const NoFollowError& error) {
    if (error.kind() == NoFollowError::Kind::NotFound &&
        std::holds_alternative<home_file::Memory>(file)) {
      return BotHomeDocument{"", std::string(kMissingRevision)};
    }
    throw home_failure(error);
  }
}

std::vector<BotHomeTopic> list_topics(const HeldFolder& bot) {
  std::optional<HeldFolder> topics;
  try {
    topics = open_held_subdir(bot, kMemoryFolder);
  } catch (const NoFollowError&) {
    return {};
  }
  std::vector<BotHomeTopic> listed;
  for (const HeldEntry& entry :
       home_file_step([&] { return list_held_entries(*topics, kListedEntries); })) {
    const std::string_view name = entry.name;
    if (!core::fs::is_valid_utf8(name) || !name.ends_with(kMarkdown)) continue;
    const std::string_view stem = name.substr(0, name.size() - kMarkdown.size());
    if (!is_valid_topic_name(stem)) continue;
    std::string text;
    try {
      text = read_text_no_follow(*topics, name, kTopicLimit);
    } catch (const NoFollowError&) {
      continue;
    }
    listed.push_back(
        {std::string(stem), std::string(core::files::first_scalars(
                                memory_topic_summary(stem, text).title, kTitleCharacters))});
  }
  std::sort(listed.begin(), listed.end(),
            [](const BotHomeTopic& a, const BotHomeTopic& b) { return a.name < b.name; });
  if (listed.size() > kKeptTopics) listed.resize(kKeptTopics);
  return listed;
}

std::vector<BotHomeReport> list_reports(const HeldFolder& bot) {
  std::optional<HeldFolder> reports;
  try {
    reports = open_held_subdir(bot, kReportsFolder);
  } catch (const NoFollowError&) {
    return {};
  }
  std::vector<BotHomeReport> listed;
  size_t budget = kVersionBudget;
  for (const HeldEntry& entry :
       home_file_step([&] { return list_held_entries(*reports, kListedEntries); })) {
    if (budget == 0) break;
    if (!is_report_name(entry.name)) continue;
    std::optional<HeldFolder> versions;
    try {
      versions = open_held_subdir(open_held_subdir(*reports, entry.name), kVersionsFolder);
    } catch (const NoFollowError&) {
      continue;
    }
    const std::vector<HeldEntry> files = home_file_step(
        [&] { return list_held_entries(*versions, std::min(budget, kListedEntries)); });
    budget -= files.size();
    BotHomeReport report{entry.name, {}};
    for (const HeldEntry& file : files) {
      const std::optional<uint32_t> version = report_version_of(file.name);
      if (!version || *version == 0) continue;
      try {
        const HeldFile opened = open_bot_file_no_follow(*versions, file.name);
        if (static_cast<uint64_t>(opened.info().st_size) > kReportLimit) continue;
      } catch (const NoFollowError&) {
        continue;
      }
      report.versions.push_back(*version);
    }
    if (report.versions.empty()) continue;
    std::sort(report.versions.rbegin(), report.versions.rend());
    if (report.versions.size() > kKeptVersions) report.versions.resize(kKeptVersions);
    listed.push_back(std::move(report));
  }
  std::sort(listed.begin(), listed.end(),
            [](const BotHomeReport& a, const BotHomeReport& b) { return a.name < b.name; });
  if (listed.size() > kKeptReports) listed.resize(kKeptReports);
  return listed;
}

}  // namespace

bool is_report_name(std::string_view name) {
  return is_lower_name(name, 40);
}

std::string report_version_file(uint32_t version) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06u", version);
  return std::string(digits) + std::string(kMarkdown);
}

std::optional<uint32_t> report_version_of(std::string_view file_name) {
  if (!file_name.ends_with(kMarkdown)) return std::nullopt;
  const std::string_view digits = file_name.substr(0, file_name.size() - kMarkdown.size());
  if (digits.size() < 6 || digits.size() > 10 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint64_t number = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (number > UINT32_MAX) return std::nullopt;
  const auto version = static_cast<uint32_t>(number);
  if (report_version_file(version) != file_name) return std::nullopt;
  return version;
}

std::string home_revision(std::string_view text) {
  return core::files::file_content_hash(text);
}

ipc::BotHomeFailureKind home_failure_kind(const NoFollowError& error) {
  switch (error.kind()) {
    case NoFollowError::Kind::NotFound:
      return Failure::NotFound;
    case NoFollowError::Kind::AlreadyExists:
      return Failure::Conflict;
    case NoFollowError::Kind::TooLarge:
      return Failure::TooLarge;
    default:
      return Failure::Other;
  }
}

ipc::BotHomeError home_failure(const NoFollowError& error) {
  const Failure kind = home_failure_kind(error);
  if (kind != Failure::Other) return BotHomeError(kind);
  switch (error.kind()) {
    case NoFollowError::Kind::LinkMet:
      return BotHomeError(kind,
                          "The document or a folder on its way is a link, which Vesk does not "
                          "follow.");
    case NoFollowError::Kind::InvalidInput:
      return BotHomeError(kind,
                          "The document or a folder on its way is not a plain file or folder, or "
                          "the file has more than one hard link.");
    case NoFollowError::Kind::InvalidData:
      return BotHomeError(kind, "The document is not UTF-8 text.");
    default:
      if (error.code() == 0) return BotHomeError(kind, std::string(ipc::kBotHomeFailed));
      return BotHomeError(kind, "The bot's folder could not be read or written: " +
                                    std::string(std::strerror(error.code())) + ".");
  }
}

std::mutex& reports_lock() {
  static std::mutex lock;
  return lock;
}

HeldFolder open_home_bot(const std::filesystem::path& root, std::string_view id) {
  if (!is_bot_id(id)) refuse(Failure::UnknownBot);
  return home_file_step([&] {
    HeldFolder bot = open_held_subdir(open_held_root(root), id);
    open_bot_file_no_follow(bot, kBotJson);
    return bot;
  });
}

BotHomeIndex list_home_documents(const std::filesystem::path& root, std::string_view id) {
  const HeldFolder bot = open_home_bot(root, id);
  return BotHomeIndex{list_topics(bot), list_reports(bot)};
}

BotHomeDocument read_home_document(const std::filesystem::path& root, std::string_view id,
                                   const BotHomeFile& file) {
  const HeldFolder bot = open_home_bot(root, id);
  return read_at(place_of(bot, file), file);
}

BotHomeDocument save_home_document(const std::filesystem::path& root, std::string_view id,
                                   const BotHomeFile& file, std::string_view expected,
                                   std::string_view text) {
  const HeldFolder bot = open_home_bot(root, id);
  if (std::holds_alternative<home_file::Report>(file)) refuse(Failure::InvalidRequest);
  const auto* topic = std::get_if<home_file::Topic>(&file);
  if (topic != nullptr && !is_valid_topic_name(topic->name)) refuse(Failure::InvalidName);
  if (text.size() > limit_of(file)) refuse(Failure::TooLarge);

  const Place place = place_of(bot, file);
  std::mutex& lock = topic != nullptr                                  ? topic_file_lock()
                     : std::holds_alternative<home_file::Memory>(file) ? memory_file_lock()
                                                                       : instructions_lock();
  std::lock_guard held(lock);
  if (read_at(place, file).revision != expected) refuse(Failure::Conflict);

  std::string written;
  if (topic != nullptr) {
    written = redact_secrets(text);
    // Masks can be longer than what they hide: a topic is never stored past what it reads back.
    if (written.size() > kTopicLimit) refuse(Failure::TooLarge);
  } else if (std::holds_alternative<home_file::Memory>(file)) {
    written = std::string(text);
  } else {
    try {
      written = check_instructions(text);
    } catch (const BotError&) {
      refuse(Failure::InvalidRequest);
    }
  }
  home_file_step([&] { replace_file_no_follow(place.folder, place.name, written); });
  return document_of(std::move(written));
}

void create_first_report(const HeldFolder& bot, std::string_view name, std::string_view text) {
  if (!is_report_name(name)) refuse(Failure::InvalidName);
  if (text.size() > kReportLimit) refuse(Failure::TooLarge);
  std::lock_guard held(reports_lock());
  home_file_step([&] {
    const HeldFolder versions = create_held_subdir(
        create_held_subdir(create_held_subdir(bot, kReportsFolder), name), kVersionsFolder);
    if (!list_held_entries(versions, 1).empty()) refuse(Failure::Conflict);
    create_file_no_follow(versions, report_version_file(1), text);
  });
}

}  // namespace vesk::desktop::bots
