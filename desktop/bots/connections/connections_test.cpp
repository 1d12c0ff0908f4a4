#include "desktop/bots/connections/connections.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using testing::failure_text;

const std::string kToken(64, 'c');

std::shared_ptr<const core::secrets::Sealer> test_sealer() {
  core::secrets::Sealer::Key key{};
  key.fill(3);
  return std::make_shared<const core::secrets::Sealer>(key);
}

Connection direct(std::string bot, std::string incarnation, std::string id) {
  Connection c;
  c.bot = std::move(bot);
  c.incarnation = std::move(incarnation);
  c.token = kToken;
  c.view.id = id;
  c.view.url = "http://127.0.0.1:1/hooks/" + id;
  c.view.local_url = c.view.url;
  c.view.signing_version = 2;
  return c;
}

Connection relay(std::string bot, std::string incarnation, std::string id) {
  Connection c = direct(std::move(bot), std::move(incarnation), std::move(id));
  c.view.local_url.reset();
  c.view.relay = "https://relay.test";
  return c;
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// The catalog as a table: which owners are current and which grants still hold.
struct TableCatalog : ConnectionCatalog {
  std::vector<std::pair<std::string, std::string>> owners;
  bool grants_hold = true;
  bool bot_owner_matches(std::string_view bot, std::string_view owner) const override {
    for (const auto& [b, o] : owners) {
      if (b == bot && o == owner) return true;
    }
    return false;
  }
  std::optional<GitEventGrant> github_grant(std::string_view, std::string_view,
                                            std::string_view) const override {
    return std::nullopt;
  }
  bool confirms_grant(std::string_view, std::string_view, const GitEventGrant&) const override {
    return grants_hold;
  }
};

class BotConnectionsTest : public ::testing::Test {
 protected:
  testing::TempDir home_;
  fs::path path_ = bot_connections_path(home_.path());
  BotConnections store_{path_, test_sealer()};

  void save(const std::vector<Connection>& all) {
    const auto lock = store_.lock_file();
    save_bot_connections(store_, all);
  }
  std::vector<Connection> load() {
    const auto lock = store_.lock_file();
    return load_bot_connections(store_);
  }
};

TEST_F(BotConnectionsTest, TheFileIsPrivateCompactAndKeepsTokensSealed) {
  EXPECT_TRUE(load().empty());
  EXPECT_EQ(failure_text<ConnectionError>([&] { find_bot_connection(store_, "b", "i", "x"); }),
            kConnectionNotFound);

  save({direct("b", "i", "d1"), relay("b", "i", "r1")});
  EXPECT_EQ(mode_of(path_), 0600u);
  EXPECT_EQ(mode_of(path_.parent_path()), 0700u);
  const std::string text = testing::read_file(path_);
  EXPECT_EQ(text.find(kToken), std::string::npos) << "a token is in the clear";
  EXPECT_EQ(text.find('\n'), std::string::npos);
  const json::Value on_disk = json::parse(text);
  for (const json::Value& c : on_disk.as_array()) {
    EXPECT_TRUE(core::secrets::is_sealed(c.as_object().find("token")->as_string()));
  }
  EXPECT_EQ(load(), (std::vector<Connection>{direct("b", "i", "d1"), relay("b", "i", "r1")}));

  // Only direct webhooks are in the receiver's index, with their secret.
  const std::optional<DirectSource> source = store_.direct_source("d1");
  ASSERT_TRUE(source);
  EXPECT_EQ(*source->secret, kToken);
  EXPECT_EQ(source->signing_version, 2);
  EXPECT_FALSE(store_.direct_source("r1"));
  EXPECT_TRUE(lookup_bot_connection(store_, "b", "i", "d1"));
  EXPECT_FALSE(lookup_bot_connection(store_, "b", "i", "r1"));
  EXPECT_EQ(
      failure_text<ConnectionError>([&] { lookup_bot_connection(store_, "b", "other", "d1"); }),
      kConnectionNotFound);
  EXPECT_TRUE(has_direct_connections(store_));
  EXPECT_EQ(list_source_views(store_, "b", "i").size(), 2u);
  EXPECT_TRUE(list_source_views(store_, "other", "i").empty());
  // An empty incarnation reads nothing, not even a broken file.
  testing::write_file(path_, "[");
  EXPECT_TRUE(list_source_views(store_, "b", "").empty());
}

TEST_F(BotConnectionsTest, APlainTokenReadsAndIsSealedAtTheNextSave) {
  Connection c = relay("b", "i", "r1");
  testing::write_file(path_, json::to_string(std::vector<Connection>{c}));
  EXPECT_EQ(load().at(0).token, kToken);
  save(load());
  EXPECT_EQ(testing::read_file(path_).find(kToken), std::string::npos);
}

TEST_F(BotConnectionsTest, AnUnusableFileIsRefusedAndLeftAsItWas) {
  const std::string valid = json::to_string(std::vector<Connection>{relay("b", "i", "r1")});
  std::string oversized = valid;
  oversized.insert(oversized.size() - 1,
                   std::string(kBotConnectionsFileLimit + 1 - valid.size(), ' '));
  std::string other_key = valid;
  {
    // A token sealed under another key does not open.
    core::secrets::Sealer::Key key{};
    key.fill(9);
    const core::secrets::Sealer other(key);
    json::Value v = json::parse(valid);
    v.as_array()[0].as_object().set("token",
                                    json::Value(other.seal("bot-connections.token", kToken)));
    other_key = json::to_string(v);
  }
  for (const std::string& content : {oversized, "[" + json::to_string(relay("b", "i", "r1")) + ",]",
                                     std::string(R"({"bot":"b"})"), other_key}) {
    SCOPED_TRACE(content.substr(0, 60));
    testing::write_file(path_, content);
    EXPECT_EQ(failure_text<ConnectionError>([&] { load(); }), kConnectionsUnreadable);
    EXPECT_EQ(failure_text<ConnectionError>([&] { list_refreshable_connections(store_); }),
              kConnectionsUnreadable);
    EXPECT_EQ(testing::read_file(path_), content);
  }
  fs::remove(path_);
  fs::create_directory(path_);
  EXPECT_EQ(failure_text<ConnectionError>([&] { load(); }), kConnectionsUnreadable);
}

TEST_F(BotConnectionsTest, MarkersAreReadStrictlyAndClaimedOnce) {
  const fs::path bot = home_ / "bots" / "b";
  fs::create_directories(bot);
  EXPECT_EQ(read_connections_owner(bot), std::nullopt);
  struct Row {
    std::string content;
    bool reads;
  };
  for (const Row& row : std::vector<Row>{
           {std::string(32, 'a'), true},
           {"0123456789ABCDEF0123456789abcdef", true},
           {std::string(31, 'a'), false},
           {std::string(33, 'a'), false},
           {std::string(32, 'a') + "\n", false},
           {std::string(31, 'a') + "g", false},
       }) {
    SCOPED_TRACE(row.content);
    testing::write_file(bot / kConnectionsOwnerFile, row.content);
    if (row.reads) {
      EXPECT_EQ(read_connections_owner(bot), row.content);
      EXPECT_EQ(claim_connections_owner(bot), row.content);
    } else {
      EXPECT_EQ(failure_text<ConnectionError>([&] { read_connections_owner(bot); }),
                kConnectionsUnreadable);
      EXPECT_EQ(failure_text<ConnectionError>([&] { claim_connections_owner(bot); }),
                kConnectionsUnreadable);
    }
  }
  fs::remove(bot / kConnectionsOwnerFile);
  fs::create_symlink(bot, home_ / "bots" / "linked");
  EXPECT_EQ(
      failure_text<ConnectionError>([&] { read_connections_owner(home_ / "bots" / "linked"); }),
      kConnectionsUnreadable);
  EXPECT_EQ(
      failure_text<ConnectionError>([&] { claim_connections_owner(home_ / "bots" / "linked"); }),
      kConnectionsUnreadable);
  EXPECT_FALSE(fs::exists(bot / kConnectionsOwnerFile));

  // Claims at the same moment agree on one marker: lowercase hex, 32 bytes, 0600.
  std::vector<std::future<std::string>> claims;
  for (int i = 0; i < 8; ++i) {
    claims.push_back(std::async(std::launch::async, [&] { return claim_connections_owner(bot); }));
  }
  const std::string first = claims[0].get();
  for (size_t i = 1; i < claims.size(); ++i) EXPECT_EQ(claims[i].get(), first);
  EXPECT_TRUE(is_hex_text(first, 32));
  EXPECT_EQ(first.find_first_of("ABCDEF"), std::string::npos);
  EXPECT_EQ(testing::read_file(bot / kConnectionsOwnerFile), first);
  EXPECT_EQ(mode_of(bot / kConnectionsOwnerFile), 0600u);
}

// A new marker is written through a temporary sibling named ".tmp" and random characters, and
// nothing of it stays.
TEST_F(BotConnectionsTest, AClaimWritesItsMarkerThroughADotTmpSibling) {
  const fs::path bot = home_ / "bots" / "b";
  fs::create_directories(bot);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, bot.c_str(), IN_CREATE | IN_MOVED_FROM), 0);
  const std::string marker = claim_connections_owner(bot);
  std::vector<std::string> created;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if ((event->mask & IN_CREATE) != 0 && event->len > 0) created.emplace_back(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].rfind(".tmp", 0), 0u) << created[0];
  EXPECT_GT(created[0].size(), 4u);
  EXPECT_EQ(created[0].find_first_not_of("0123456789abcdef", 4), std::string::npos) << created[0];
  std::vector<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(bot)) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{std::string(kConnectionsOwnerFile)});
  EXPECT_EQ(testing::read_file(bot / kConnectionsOwnerFile), marker);
}

TEST_F(BotConnectionsTest, ResolvingTakesTheSourceOfAnAttachmentAndTheGrantsThatStillHold) {
  Connection source = relay("a", "ia", "src");
  source.view.kind = ConnectionKind::GithubEvents;
  source.view.repo = "o/r";
  source.view.enabled = source.view.tested = true;
  source.generation = 5;
  source.view.recent = {{3, 9, DeliveryKind::Received, "7"}};
  Connection attachment = relay("b", "ib", "att");
  attachment.token.clear();
  attachment.shared_id = "src";
  attachment.view.kind = ConnectionKind::GithubEvents;
  attachment.view.repo = "o/r";
  attachment.view.relay = "https://old.test";
  Connection granted = relay("b", "ib", "g");
  granted.view.enabled = true;
  granted.github_grant = GitEventGrant{"acc", "sel", "1", 42, "o/r"};
  const std::vector<Connection> all = {source, attachment, granted};

  // No catalog: no source is current and no grant is confirmed.
  Connection lone = resolve_connection(store_, all, attachment);
  EXPECT_FALSE(lone.view.enabled);
  EXPECT_FALSE(lone.view.tested);
  EXPECT_EQ(lone.view.shared, true);
  EXPECT_EQ(resolve_connection(store_, all, granted).view.needs_repository_access, true);

  auto catalog = std::make_shared<TableCatalog>();
  catalog->owners = {{"a", "ia"}};
  store_.set_catalog(catalog);
  const Connection resolved = resolve_connection(store_, all, attachment);
  EXPECT_EQ(resolved.token, source.token);
  EXPECT_EQ(resolved.generation, 5u);
  EXPECT_EQ(resolved.view.relay, source.view.relay);
  EXPECT_EQ(resolved.view.recent, source.view.recent);
  EXPECT_TRUE(resolved.view.enabled && resolved.view.tested);
  EXPECT_EQ(resolve_connection(store_, all, granted), granted);

  catalog->grants_hold = false;
  const Connection lapsed = resolve_connection(store_, all, granted);
  EXPECT_FALSE(lapsed.view.enabled);
  EXPECT_EQ(lapsed.view.needs_repository_access, true);
  // The source's owner no longer current (its bot made again): the attachment shows nothing.
  catalog->owners = {{"a", "new"}};
  EXPECT_FALSE(resolve_connection(store_, all, attachment).view.tested);

  save(all);
  EXPECT_EQ(load().at(2).view.enabled, true) << "resolving changes nothing stored";
  std::vector<std::string> announced;
  store_.set_change_listener([&](const std::string& bot) { announced.push_back(bot); });
  notify_shared_connection(store_, "src");
  EXPECT_EQ(announced, std::vector<std::string>{"b"});
  EXPECT_EQ(list_refreshable_connections(store_).size(), 2u)
      << "source and granted, not the attachment";
}

}  // namespace
}  // namespace vesk::desktop::bots
