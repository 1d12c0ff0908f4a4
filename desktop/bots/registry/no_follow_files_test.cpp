#include "desktop/bots/registry/no_follow_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using Kind = NoFollowError::Kind;
using testing::read_file;
using testing::write_file;

// A bots root with the folder `ana` (holding `notes.md`) and, beside the root, an outside folder
// whose files a planted link points at.
class NoFollowFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "ana" / "memory");
    write_file(root() / "ana" / "notes.md", "mine");
    write_file(outside() / "secret.md", "secret");
  }
  fs::path root() const { return home_ / "bots"; }
  fs::path outside() const { return home_ / "outside"; }
  HeldFolder ana() const { return open_held_subdir(open_held_root(root()), "ana"); }

  static Kind kind_of(const std::function<void()>& run) {
    try {
      run();
    } catch (const NoFollowError& e) {
      return e.kind();
    }
    ADD_FAILURE() << "no failure";
    return Kind::Failed;
  }

  testing::TempDir home_;
};

TEST_F(NoFollowFiles, RefusesNamesThatAreNoSinglePathComponent) {
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "memory/", "/etc"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kind_of([&] { read_text_no_follow(ana(), name, 100); }), Kind::InvalidInput);
    EXPECT_EQ(kind_of([&] { replace_file_no_follow(ana(), name, "x"); }), Kind::InvalidInput);
    EXPECT_EQ(kind_of([&] { open_held_subdir(ana(), name); }), Kind::InvalidInput);
  }
}

TEST_F(NoFollowFiles, RefusesPlantedLinksAndExtraHardLinksWhereverMet) {
  fs::create_symlink(outside() / "secret.md", root() / "ana" / "out.md");
  fs::create_symlink(root() / "ana" / "notes.md", root() / "ana" / "in.md");
  fs::create_directory_symlink(outside(), root() / "ana" / "outdir");
  fs::create_directory_symlink(root() / "ana" / "memory", root() / "ana" / "indir");
  fs::create_directory_symlink(root() / "ana", root() / "linked");
  fs::create_hard_link(outside() / "secret.md", root() / "ana" / "hard.md");

  for (const char* name : {"out.md", "in.md", "outdir", "indir"}) {
    SCOPED_TRACE(name);
    try {
      read_text_no_follow(ana(), name, 100);
      ADD_FAILURE() << "read through a link";
    } catch (const NoFollowError& e) {
      EXPECT_EQ(e.kind(), Kind::LinkMet);
      EXPECT_EQ(std::string(e.what()), "a link was met, which Vesk does not follow");
    }
  }
  EXPECT_EQ(kind_of([&] { open_held_subdir(ana(), "outdir"); }), Kind::LinkMet);
  EXPECT_EQ(kind_of([&] { open_held_subdir(ana(), "indir"); }), Kind::LinkMet);
  EXPECT_EQ(kind_of([&] { open_held_subdir(ana(), "out.md"); }), Kind::LinkMet);
  EXPECT_EQ(kind_of([&] { open_held_subdir(open_held_root(root()), "linked"); }), Kind::LinkMet);
  EXPECT_EQ(kind_of([&] { create_held_subdir(ana(), "outdir"); }), Kind::LinkMet);
  EXPECT_EQ(kind_of([&] { create_held_subdir(ana(), "notes.md"); }), Kind::InvalidInput);
  EXPECT_EQ(kind_of([&] { read_text_no_follow(ana(), "hard.md", 100); }), Kind::InvalidInput);
  EXPECT_EQ(kind_of([&] { read_text_no_follow(ana(), "memory", 100); }), Kind::InvalidInput);

  // A write replaces the link itself, never its target; a create-new write leaves it alone.
  EXPECT_EQ(kind_of([&] { create_file_no_follow(ana(), "out.md", "x"); }), Kind::AlreadyExists);
  replace_file_no_follow(ana(), "out.md", "new");
  EXPECT_EQ(read_file(outside() / "secret.md"), "secret");
  EXPECT_FALSE(fs::is_symlink(root() / "ana" / "out.md"));

  // Removing the folder removes the links and the extra hard link, and nothing they point at.
  remove_tree_no_follow(open_held_root(root()), "ana");
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "ana")));
  EXPECT_EQ(read_file(outside() / "secret.md"), "secret");
  EXPECT_TRUE(fs::is_symlink(root() / "linked"));
  remove_tree_no_follow(open_held_root(root()), "linked");
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "linked")));
  EXPECT_TRUE(fs::exists(outside() / "secret.md"));
}

TEST_F(NoFollowFiles, ReadsUpToTheLimitAndOnlyUtf8) {
  write_file(root() / "ana" / "ten.md", "0123456789");
  EXPECT_EQ(read_text_no_follow(ana(), "ten.md", 10), "0123456789");
  EXPECT_EQ(kind_of([&] { read_text_no_follow(ana(), "ten.md", 9); }), Kind::TooLarge);
  write_file(root() / "ana" / "bad.md", "ok \xff");
  try {
    read_text_no_follow(ana(), "bad.md", 100);
    ADD_FAILURE();
  } catch (const NoFollowError& e) {
    EXPECT_EQ(e.kind(), Kind::InvalidData);
    EXPECT_STREQ(e.what(), "stream did not contain valid UTF-8");
  }
  ASSERT_EQ(::mkfifo((root() / "ana" / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(kind_of([&] { read_text_no_follow(ana(), "pipe", 100); }), Kind::InvalidInput);
  EXPECT_EQ(kind_of([&] { read_text_no_follow(ana(), "missing.md", 100); }), Kind::NotFound);
}

TEST_F(NoFollowFiles, WritesWholeFilesPrivatelyAndLeavesNoTemporary) {
  replace_file_no_follow(ana(), "notes.md", "replaced");
  EXPECT_EQ(read_file(root() / "ana" / "notes.md"), "replaced");
  EXPECT_EQ(kind_of([&] { create_file_no_follow(ana(), "notes.md", "again"); }),
            Kind::AlreadyExists);
  EXPECT_EQ(read_file(root() / "ana" / "notes.md"), "replaced");
  create_file_no_follow(ana(), "new.md", "fresh");
  EXPECT_EQ(read_text_no_follow(ana(), "new.md", 100), "fresh");  // one link, not two
  EXPECT_EQ(fs::status(root() / "ana" / "new.md").permissions(), fs::perms(0600));
  EXPECT_EQ(create_held_subdir(ana(), "topics").path(), root() / "ana" / "topics");
  EXPECT_EQ(fs::status(root() / "ana" / "topics").permissions(), fs::perms(0700));

  std::vector<std::string> names;
  for (const HeldEntry& entry : list_held_entries(ana(), 100)) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"memory", "new.md", "notes.md", "topics"}));
  EXPECT_EQ(list_held_entries(ana(), 2).size(), 2u);
}

// A file made new is whole and has one link from the moment its name appears: a reader racing the
// creation finds nothing or the file, never a second link it must refuse.
TEST_F(NoFollowFiles, AFileMadeNewNeverShowsASecondLink) {
  const HeldFolder held = ana();
  for (int round = 0; round < 200; ++round) {
    const std::string name = "claim-" + std::to_string(round);
    std::atomic<bool> created = false;
    std::thread writer([&] {
      create_file_no_follow(held, name, "marker");
      created = true;
    });
    std::string seen;
    std::string refused;
    while (seen.empty() && refused.empty()) {
      const bool done = created;
      try {
        seen = read_text_no_follow(held, name, 100);
      } catch (const NoFollowError& e) {
        if (e.kind() != Kind::NotFound) refused = e.what();
        if (e.kind() == Kind::NotFound && done) refused = "created but not found";
      }
    }
    writer.join();
    ASSERT_EQ(refused, "") << "round " << round;
    ASSERT_EQ(seen, "marker");
  }
}

// While one thread keeps swapping the bot folder for a link to the outside folder, reads and
// writes through a held folder stay in the real folder: nothing outside is read, written or
// removed.
TEST_F(NoFollowFiles, AFolderSwappedForALinkMidwayLeadsNowhere) {
  write_file(outside() / "notes.md", "outside");
  std::atomic<bool> stop{false};
  std::atomic<int> tries{0};
  std::thread swapper([&] {
    const fs::path folder = root() / "ana";
    const fs::path away = root() / "ana-away";
    while (!stop) {
      const int seen = tries;
      if (::rename(folder.c_str(), away.c_str()) == 0) {
        ::symlink(outside().c_str(), folder.c_str());
        std::this_thread::yield();
        ::unlink(folder.c_str());
        ::rename(away.c_str(), folder.c_str());
      }
      // One swap per try, racing it: the real folder stays until the next try begins, so tries
      // hold it often however the two threads are scheduled.
      while (!stop && tries == seen) std::this_thread::yield();
    }
  });
  int held = 0;
  for (int i = 0; held < 500; ++i) {
    ++tries;
    try {
      const HeldFolder folder = ana();
      ++held;
      replace_file_no_follow(folder, "notes.md", "round " + std::to_string(i));
      EXPECT_NE(read_text_no_follow(folder, "notes.md", 100), "outside");
      create_file_no_follow(folder, "made-" + std::to_string(i), "x");
      remove_tree_no_follow(folder, "made-" + std::to_string(i));
      remove_tree_no_follow(folder, "secret.md");
    } catch (const NoFollowError& e) {
      // Opening met the link or found no folder at that moment: refused, never followed.
      EXPECT_TRUE(e.kind() == Kind::LinkMet || e.kind() == Kind::NotFound) << e.what();
    }
  }
  stop = true;
  swapper.join();
  EXPECT_GT(held, 0);
  EXPECT_EQ(read_file(outside() / "notes.md"), "outside");
  EXPECT_EQ(read_file(outside() / "secret.md"), "secret");
  size_t outside_entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(outside())) ++outside_entries;
  EXPECT_EQ(outside_entries, 2u);
}

}  // namespace
}  // namespace vesk::desktop::bots
