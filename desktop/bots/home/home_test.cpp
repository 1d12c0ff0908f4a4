// A bot's home documents over real folders in a temporary bots root.
#include "desktop/bots/home/home.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using Failure = ipc::BotHomeFailureKind;
using testing::read_file;
using testing::write_file;

constexpr std::string_view kEmptyRevision =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

BotHomeFile topic(std::string name) {
  return home_file::Topic{std::move(name)};
}
BotHomeFile report(std::string name, uint32_t version) {
  return home_file::Report{std::move(name), version};
}

// A bots root with the bot `ana` (record and instructions) and, beside the root, an outside folder
// that planted links point at.
class BotHome : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(bot() / "bot.json", "{}");
    write_file(bot() / "INSTRUCTIONS.md", "Be kind.");
    write_file(outside() / "secret.md", "secret");
  }
  fs::path root() const { return home_ / "bots"; }
  fs::path bot() const { return root() / "ana"; }
  fs::path outside() const { return home_ / "outside"; }

  BotHomeDocument read(const BotHomeFile& file, std::string_view id = "ana") const {
    return read_home_document(root(), id, file);
  }
  BotHomeDocument save(const BotHomeFile& file, std::string_view expected,
                       std::string_view text) const {
    return save_home_document(root(), "ana", file, expected, text);
  }
  BotHomeIndex list() const { return list_home_documents(root(), "ana"); }

  static std::optional<Failure> failure_of(const std::function<void()>& run) {
    try {
      run();
    } catch (const ipc::BotHomeError& e) {
      return e.kind();
    }
    return std::nullopt;
  }

  testing::TempDir home_;
};

TEST_F(BotHome, NamesVersionsAndRevisions) {
  EXPECT_TRUE(is_report_name(std::string(40, 'r')));
  EXPECT_FALSE(is_report_name(std::string(41, 'r')));
  EXPECT_TRUE(is_report_name("archive"));

  EXPECT_EQ(report_version_file(1), "000001.md");
  EXPECT_EQ(report_version_file(4294967295u), "4294967295.md");
  EXPECT_EQ(report_version_of("000001.md"), 1u);
  EXPECT_EQ(report_version_of("1234567.md"), 1234567u);
  EXPECT_EQ(report_version_of("000000.md"), 0u);
  for (const char* name : {"1.md", "+00001.md", "0000001.md", "000001.txt", "4294967296.md"}) {
    EXPECT_EQ(report_version_of(name), std::nullopt) << name;
  }
  EXPECT_EQ(home_revision(""), kEmptyRevision);
}

TEST_F(BotHome, ReadsEachKindOfDocument) {
  write_file(bot() / "memory" / "trips.md", "Lisbon");
  write_file(bot() / "artifacts" / "release-checks" / "versions" / "000002.md", "v2");
  EXPECT_EQ(read(home_file::Instructions{}),
            (BotHomeDocument{"Be kind.", home_revision("Be kind.")}));
  EXPECT_EQ(read(home_file::Memory{}), (BotHomeDocument{"", "missing"}));
  EXPECT_EQ(read(topic("trips")).text, "Lisbon");
  EXPECT_EQ(read(report("release-checks", 2)).text, "v2");

  const struct {
    const char* name;
    BotHomeFile file;
    std::string id;
    Failure failure;
  } cases[] = {
      {"bad id", home_file::Memory{}, "Ana", Failure::UnknownBot},
      {"missing bot", home_file::Memory{}, "bo", Failure::NotFound},
      {"archive topic", topic("archive"), "ana", Failure::InvalidName},
      {"upper-case topic", topic("Trips"), "ana", Failure::InvalidName},
      {"topic name too long", topic(std::string(49, 't')), "ana", Failure::InvalidName},
      {"longest topic name", topic(std::string(48, 't')), "ana", Failure::NotFound},
      {"dotted topic name", topic("a.b"), "ana", Failure::InvalidName},
      {"missing topic", topic("food"), "ana", Failure::NotFound},
      {"version 0", report("x", 0), "ana", Failure::InvalidName},
      {"bad report name", report("X", 1), "ana", Failure::InvalidName},
      {"missing version", report("release-checks", 1), "ana", Failure::NotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { read(c.file, c.id); }), c.failure) << c.name;
  }

  fs::create_directories(root() / "nobot");
  EXPECT_EQ(failure_of([&] { read(home_file::Memory{}, "nobot"); }), Failure::NotFound);
  write_file(bot() / "memory" / "big.md", std::string(65'537, 'x'));
  EXPECT_EQ(failure_of([&] { read(topic("big")); }), Failure::TooLarge);
  write_file(bot() / "memory" / "latin.md", "\xe9t\xe9");
  EXPECT_EQ(failure_of([&] { read(topic("latin")); }), Failure::Other);
  fs::remove(bot() / "INSTRUCTIONS.md");
  EXPECT_EQ(failure_of([&] { read(home_file::Instructions{}); }), Failure::NotFound);
}

TEST_F(BotHome, SavesByRevision) {
  // A missing memory is created from its "missing" revision, once.
  EXPECT_EQ(save(home_file::Memory{}, "missing", " notes \n"),
            (BotHomeDocument{" notes \n", home_revision(" notes \n")}));
  EXPECT_EQ(read_file(bot() / "MEMORY.md"), " notes \n");
  EXPECT_EQ(failure_of([&] { save(home_file::Memory{}, "missing", "again"); }), Failure::Conflict);
  EXPECT_EQ(read_file(bot() / "MEMORY.md"), " notes \n");
  // A memory past the limit is refused, never shown as empty, and a save leaves it as it is.
  const std::string big(262'145, 'm');
  write_file(bot() / "MEMORY.md", big);
  EXPECT_EQ(failure_of([&] { read(home_file::Memory{}); }), Failure::TooLarge);
  for (const std::string& expected :
       {std::string("missing"), home_revision(""), home_revision(big)}) {
    EXPECT_EQ(failure_of([&] { save(home_file::Memory{}, expected, "short"); }), Failure::TooLarge);
  }
  EXPECT_EQ(read_file(bot() / "MEMORY.md"), big);
  write_file(bot() / "MEMORY.md", " notes \n");

  // Instructions are stored trimmed, with 1 to 8000 characters in at most 32,000 bytes.
  const std::string base = home_revision("Be kind.");
  EXPECT_EQ(failure_of([&] { save(home_file::Instructions{}, base, " \n\t "); }),
            Failure::InvalidRequest);
  EXPECT_EQ(failure_of([&] { save(home_file::Instructions{}, base, std::string(8001, 'x')); }),
            Failure::InvalidRequest);
  EXPECT_EQ(failure_of([&] { save(home_file::Instructions{}, base, std::string(32'001, 'x')); }),
            Failure::TooLarge);
  std::string wide;
  for (int i = 0; i < 8000; ++i) wide += "\xf0\x9f\x98\x80";
  EXPECT_EQ(save(home_file::Instructions{}, base, wide).text, wide);
  EXPECT_EQ(save(home_file::Instructions{}, home_revision(wide), "  word  ").revision,
            home_revision("word"));
  EXPECT_EQ(read_file(bot() / "INSTRUCTIONS.md"), "word");

  // A topic must exist, and what is stored is the text with its secrets masked, in lines ended by
  // line feeds, the last one without.
  EXPECT_EQ(failure_of([&] { save(topic("trips"), kEmptyRevision, ""); }), Failure::NotFound);
  write_file(bot() / "memory" / "trips.md", "");
  const std::string stored = "Lisbon\ntoken: \u00abredacted 3 chars\u00bb";
  EXPECT_EQ(save(topic("trips"), kEmptyRevision, "Lisbon\r\ntoken: abc\n"),
            (BotHomeDocument{stored, home_revision(stored)}));
  EXPECT_EQ(read_file(bot() / "memory" / "trips.md"), stored);
  EXPECT_EQ(failure_of([&] { save(topic("archive"), kEmptyRevision, ""); }), Failure::InvalidName);
  EXPECT_EQ(failure_of([&] { save(topic("trips"), "", std::string(65'537, 'x')); }),
            Failure::TooLarge);
  // Masks can be longer than what they hide: a text within the limit that masks past it is
  // refused, so a topic is never stored larger than it is read back.
  std::string masked_past;
  while (masked_past.size() + 8 <= 65'536) masked_past += "token=x\n";
  EXPECT_EQ(failure_of([&] { save(topic("trips"), home_revision(stored), masked_past); }),
            Failure::TooLarge);
  EXPECT_EQ(read_file(bot() / "memory" / "trips.md"), stored);

  // Reports are never edited here.
  write_file(bot() / "artifacts" / "r" / "versions" / "000001.md", "v1");
  EXPECT_EQ(failure_of([&] { save(report("r", 1), home_revision("v1"), "v2"); }),
            Failure::InvalidRequest);
  EXPECT_EQ(read_file(bot() / "artifacts" / "r" / "versions" / "000001.md"), "v1");

  fs::remove(bot() / "INSTRUCTIONS.md");
  EXPECT_EQ(failure_of([&] { save(home_file::Instructions{}, "", "x"); }), Failure::NotFound);
  EXPECT_FALSE(fs::exists(bot() / "INSTRUCTIONS.md"));

  // The bot comes first: a save to a bot that is not there says so, whatever else is wrong.
  const struct {
    const char* name;
    BotHomeFile file;
    std::string text;
  } unknown[] = {
      {"report", report("r", 1), "v2"},
      {"bad topic name", topic("archive"), ""},
      {"text over the limit", home_file::Instructions{}, std::string(32'001, 'x')},
  };
  for (const auto& c : unknown) {
    EXPECT_EQ(failure_of([&] { save_home_document(root(), "Ana", c.file, "", c.text); }),
              Failure::UnknownBot)
        << c.name;
    EXPECT_EQ(failure_of([&] { save_home_document(root(), "bo", c.file, "", c.text); }),
              Failure::NotFound)
        << c.name;
  }
}

TEST_F(BotHome, OfSavesFromOneRevisionOneWins) {
  write_file(bot() / "MEMORY.md", "start");
  const std::string base = home_revision("start");
  std::atomic<int> won = 0;
  std::atomic<int> conflicts = 0;
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&, i] {
      const auto failure =
          failure_of([&] { save(home_file::Memory{}, base, "writer " + std::to_string(i)); });
      (failure ? conflicts : won)++;
      EXPECT_TRUE(!failure || *failure == Failure::Conflict);
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(won, 1);
  EXPECT_EQ(conflicts, 7);
}

TEST_F(BotHome, CreatesOnlyTheFirstVersionOfAReport) {
  const HeldFolder held = open_home_bot(root(), "ana");
  create_first_report(held, "plan", "Step one.\n");
  EXPECT_EQ(read(report("plan", 1)).text, "Step one.\n");
  EXPECT_EQ(failure_of([&] { create_first_report(held, "plan", "again"); }), Failure::Conflict);
  EXPECT_EQ(failure_of([&] { create_first_report(held, "Plan", "x"); }), Failure::InvalidName);
  EXPECT_EQ(failure_of([&] { create_first_report(held, "big", std::string(200'001, 'x')); }),
            Failure::TooLarge);
  EXPECT_FALSE(fs::exists(bot() / "artifacts" / "big"));
  fs::create_directory_symlink(outside(), bot() / "artifacts" / "linked");
  EXPECT_EQ(failure_of([&] { create_first_report(held, "linked", "x"); }), Failure::Other);
  EXPECT_FALSE(fs::exists(outside() / "versions"));
  EXPECT_EQ(read(report("plan", 1)).text, "Step one.\n");
}

TEST_F(BotHome, ListsTopicsAndReports) {
  write_file(bot() / "memory" / "trips.md", "---\ntitle: Trips abroad\n---\nLisbon");
  write_file(bot() / "memory" / "food.md", "pasta");
  write_file(bot() / "memory" / "long.md", "---\ntitle: " + std::string(120, 'L') + "\n---\n");
  for (const char* skipped : {"archive.md", "Caps.md", "notes.txt", "bad_name.md"}) {
    write_file(bot() / "memory" / skipped, "x");
  }
  write_file(bot() / "memory" / "big.md", std::string(65'537, 'x'));
  fs::create_directories(bot() / "memory" / "folder.md");

  const fs::path checks = bot() / "artifacts" / "release-checks" / "versions";
  for (const char* file : {"000001.md", "000003.md", "1.md", "000000.md", "0000002.md"}) {
    write_file(checks / file, "v");
  }
  write_file(checks / "000004.md", std::string(200'001, 'x'));
  write_file(bot() / "artifacts" / "empty" / "versions" / "notes.md", "v");
  write_file(bot() / "artifacts" / "a-first" / "versions" / "000009.md", "v");
  write_file(bot() / "artifacts" / "Upper" / "versions" / "000001.md", "v");

  EXPECT_EQ(
      list(),
      (BotHomeIndex{{{"food", "food"}, {"long", std::string(100, 'L')}, {"trips", "Trips abroad"}},
                    {{"a-first", {9}}, {"release-checks", {3, 1}}}}));

  // Without the folders there is nothing to list.
  fs::remove_all(bot() / "memory");
  fs::remove_all(bot() / "artifacts");
  EXPECT_EQ(list(), BotHomeIndex{});
}

// Links planted in the bot's folder, pointing outside or back inside, and files with a second hard
// link: nothing is read or written through them, and they answer "other" or are not listed.
TEST_F(BotHome, LinksLeadNowhere) {
  const fs::path secret = outside() / "secret.md";
  fs::remove(bot() / "INSTRUCTIONS.md");
  fs::create_symlink(secret, bot() / "INSTRUCTIONS.md");
  ASSERT_EQ(::link(secret.c_str(), (bot() / "MEMORY.md").c_str()), 0);
  fs::create_directories(bot() / "memory");
  fs::create_symlink(secret, bot() / "memory" / "out.md");
  fs::create_symlink(bot() / "MEMORY.md", bot() / "memory" / "inward.md");
  fs::create_directories(outside() / "versions");
  write_file(outside() / "versions" / "000001.md", "outside report");
  fs::create_directories(bot() / "artifacts" / "linked");
  fs::create_symlink(outside() / "versions", bot() / "artifacts" / "linked" / "versions");
  const std::string revision = home_revision("secret");

  const struct {
    const char* name;
    BotHomeFile file;
  } cases[] = {
      {"linked instructions", home_file::Instructions{}},
      {"hard-linked memory", home_file::Memory{}},
      {"topic linked outside", topic("out")},
      {"topic linked inside", topic("inward")},
      {"linked versions folder", report("linked", 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { read(c.file); }), Failure::Other) << c.name;
    if (!std::holds_alternative<home_file::Report>(c.file)) {
      EXPECT_EQ(failure_of([&] { save(c.file, revision, "overwritten"); }), Failure::Other)
          << c.name;
    }
  }
  // "other" says which of the causes it was.
  const auto message_of = [&](const BotHomeFile& file) {
    return testing::thrown<ipc::BotHomeError>([&] { read(file); }).failure().message;
  };
  EXPECT_EQ(message_of(home_file::Instructions{}),
            "The document or a folder on its way is a link, which Vesk does not follow.");
  EXPECT_EQ(message_of(home_file::Memory{}),
            "The document or a folder on its way is not a plain file or folder, or the file has "
            "more than one hard link.");
  EXPECT_EQ(list(), BotHomeIndex{});
  EXPECT_EQ(read_file(secret), "secret");
  EXPECT_EQ(read_file(outside() / "versions" / "000001.md"), "outside report");
  EXPECT_TRUE(fs::is_symlink(bot() / "INSTRUCTIONS.md"));

  // A linked topics or reports folder lists nothing; a linked bot folder or record is no bot.
  fs::remove_all(bot() / "memory");
  fs::create_directories(outside() / "topics");
  write_file(outside() / "topics" / "trips.md", "outside");
  fs::create_directory_symlink(outside() / "topics", bot() / "memory");
  fs::remove_all(bot() / "artifacts");
  fs::create_directory_symlink(outside(), bot() / "artifacts");
  EXPECT_EQ(list(), BotHomeIndex{});
  EXPECT_EQ(failure_of([&] { read(topic("trips")); }), Failure::Other);

  fs::create_directory_symlink(bot(), root() / "alias");
  EXPECT_EQ(failure_of([&] { read(home_file::Memory{}, "alias"); }), Failure::Other);
  write_file(root() / "bo" / "INSTRUCTIONS.md", "x");
  fs::create_symlink(bot() / "bot.json", root() / "bo" / "bot.json");
  EXPECT_EQ(failure_of([&] { read(home_file::Instructions{}, "bo"); }), Failure::Other);
}

// While one thread keeps swapping the topics folder for a link to an outside folder, saves, reads
// and listings of a topic stay in the real folder or are refused.
TEST_F(BotHome, ATopicsFolderSwappedForALinkLeadsNowhere) {
  write_file(bot() / "memory" / "trips.md", "start");
  write_file(outside() / "topics" / "trips.md", "outside");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const fs::path folder = bot() / "memory";
    const fs::path away = bot() / "memory-away";
    while (!stop) {
      if (::rename(folder.c_str(), away.c_str()) == 0) {
        ::symlink((outside() / "topics").c_str(), folder.c_str());
        std::this_thread::yield();
        ::unlink(folder.c_str());
        ::rename(away.c_str(), folder.c_str());
        std::this_thread::yield();
      }
    }
  });
  // Rounds go on until some saves got through between swaps.
  int saved = 0;
  for (int i = 0; i < 100'000 && (i < 500 || saved < 20); ++i) {
    const auto failure = failure_of([&] {
      const BotHomeDocument current = read(topic("trips"));
      EXPECT_NE(current.text, "outside");
      save(topic("trips"), current.revision, "round " + std::to_string(i));
      ++saved;
      for (const BotHomeTopic& listed : list().topics) EXPECT_EQ(listed.name, "trips");
    });
    EXPECT_TRUE(!failure || *failure == Failure::Other || *failure == Failure::NotFound);
  }
  stop = true;
  swapper.join();
  EXPECT_GT(saved, 0);
  EXPECT_EQ(read_file(outside() / "topics" / "trips.md"), "outside");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside() / "topics"), fs::directory_iterator()),
            1);
}

}  // namespace
}  // namespace vesk::desktop::bots
