#include "desktop/remote/host_registry.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::remote {
namespace {

using vesk::testing::failure_text;

const std::string kLabelText =
    "Enter a host name of 1\u201380 characters without control characters";
const std::string kDirectoryText = "Enter an absolute Linux path for Server directory";
const std::string kAliasText =
    "Enter a plain SSH host alias (letters, digits, dots, underscores or hyphens)";

// A registry on a real app.db in a temporary home, without old files.
class Registry : public ::testing::Test {
 protected:
  Registry()
      : database_(persistence::open_app_database(persistence::app_database_path(home_.path()))),
        registry_(home_ / "remote", database_) {}

  RemoteHost add(const std::string& label, const std::string& alias,
                 std::optional<std::string> directory = std::nullopt) {
    return registry_.save_remote_host(std::nullopt, label, alias, directory);
  }

  int64_t count(const std::string& table) {
    return database_->run([&](core::sqlite::Connection& c) {
      return c.query_int64("SELECT count(*) FROM " + table);
    });
  }

  vesk::testing::TempDir home_;
  std::shared_ptr<persistence::AppDatabase> database_;
  RemoteRegistry registry_;
};

TEST_F(Registry, NewHostsAreStoredTrimmedWithARandomIdAndReadBackOffline) {
  const RemoteHost saved = add("  Build box \n", " box-1 ", " /srv/vesk ");
  EXPECT_EQ(saved.label, "Build box");
  EXPECT_EQ(saved.alias, "box-1");
  EXPECT_EQ(saved.server_directory, "/srv/vesk");
  EXPECT_EQ(saved.id.size(), 36u);
  EXPECT_EQ(saved.id[14], '4');  // version 4
  const RemoteHost other = add("Other", "other", "   ");
  EXPECT_EQ(other.server_directory, std::nullopt);

  // A second registry on the same file (a restart) sees the same hosts in saving order.
  RemoteRegistry again(home_ / "remote", database_);
  const std::vector<RemoteHost> hosts = again.list_remote_hosts();
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[0], saved);
  EXPECT_EQ(hosts[1], other);
  EXPECT_EQ(hosts[0].status, ConnectionStatus::Offline);
  EXPECT_EQ(again.get_remote_host(other.id), other);
  EXPECT_EQ(failure_text<RemoteRegistryError>([&] { again.get_remote_host("nope"); }),
            "No remote host has that ID");
}

TEST_F(Registry, HostInputIsCheckedBeforeAnythingIsWritten) {
  struct Case {
    std::string label;
    std::string alias;
    std::optional<std::string> directory;
    std::string refusal;  // empty: accepted
  };
  const std::string dir_4096 = "/" + std::string(4095, 'd');
  const Case cases[] = {
      {std::string(80, 'x'), "a", {}, ""},
      {std::string(79, 'x') + "\u00e9", "b", {}, ""},  // characters, not bytes
      {std::string(81, 'x'), "c", {}, kLabelText},
      {"   ", "d", {}, kLabelText},
      {"tab\there", "e", {}, kLabelText},
      {"next\u0085line", "f", {}, kLabelText},
      {"del\u007f", "q", {}, kLabelText},
      {"ok", "-oProxyCommand=x", {}, kAliasText},
      {"ok", "user@host", {}, kAliasText},
      {"ok", "", {}, kAliasText},
      {"ok", std::string(254, 'a'), {}, kAliasText},
      {"ok", "g", "srv/vesk", kDirectoryText},
      {"ok", "h", "//srv", kDirectoryText},
      {"ok", "i", "/srv/../etc", kDirectoryText},
      {"ok", "j", "/srv\\..\\etc", kDirectoryText},
      {"ok", "k", "/srv/..", kDirectoryText},
      {"ok", "l", "/srv/a\tb", kDirectoryText},
      {"ok", "m", "/srv/..x/.../x..", ""},
      {"ok", "n", dir_4096, ""},
      {"ok", "o", dir_4096 + "d", kDirectoryText},
      {"ok", "p", "\\srv", kDirectoryText},
  };
  int64_t accepted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + " / " + c.alias + " / " + c.directory.value_or("(none)"));
    if (c.refusal.empty()) {
      EXPECT_NO_THROW(add(c.label, c.alias, c.directory));
      ++accepted;
    } else {
      EXPECT_EQ(failure_text<RemoteRegistryError>([&] { add(c.label, c.alias, c.directory); }),
                c.refusal);
    }
    EXPECT_EQ(count("remote_hosts"), accepted);
  }
}

TEST_F(Registry, AnAliasIsUniqueWithoutRegardToCaseAndNeverChanges) {
  const RemoteHost box = add("Box", "Box.local");
  EXPECT_EQ(failure_text<RemoteRegistryError>([&] { add("Again", "box.LOCAL"); }),
            "That SSH alias is already saved");
  EXPECT_EQ(failure_text<RemoteRegistryError>(
                [&] { registry_.save_remote_host(box.id, "Box", "box.local", std::nullopt); }),
            "An existing host's SSH alias cannot be changed. Add a new host instead");
  EXPECT_EQ(failure_text<RemoteRegistryError>([&] {
              registry_.save_remote_host("6f1c2d3e-0000-4000-8000-000000000000", "Box", "x",
                                         std::nullopt);
            }),
            "No remote host has that ID");

  const RemoteHost renamed = registry_.save_remote_host(box.id, " Renamed ", "Box.local", "/opt");
  EXPECT_EQ(renamed.id, box.id);
  EXPECT_EQ(renamed.label, "Renamed");
  EXPECT_EQ(registry_.list_remote_hosts(), std::vector<RemoteHost>{renamed});
  // Dropping the directory again stores NULL.
  EXPECT_EQ(
      registry_.save_remote_host(box.id, "Renamed", "Box.local", std::nullopt).server_directory,
      std::nullopt);
  EXPECT_EQ(registry_.list_remote_hosts()[0].server_directory, std::nullopt);
}

TEST_F(Registry, TheHostLimitStopsNewHostsButNotChanges) {
  database_->run([](core::sqlite::Connection& c) {
    for (int i = 0; i < 255; ++i) {
      c.execute("INSERT INTO remote_hosts VALUES (?1, 'h', ?2, NULL)", "id-" + std::to_string(i),
                "host" + std::to_string(i));
    }
  });
  const RemoteHost last = add("Last", "last");
  EXPECT_EQ(failure_text<RemoteRegistryError>([&] { add("One more", "more"); }),
            "At most 256 remote hosts can be saved");
  EXPECT_EQ(registry_.save_remote_host(last.id, "Changed", "last", std::nullopt).label, "Changed");
  EXPECT_EQ(count("remote_hosts"), 256);
}

RemoteWorkspace workspace(const std::string& id, const std::string& host, const std::string& path) {
  return RemoteWorkspace{.id = id,
                         .host_id = host,
                         .checkout = {.path = path,
                                      .git_common_dir = path + "/.git",
                                      .git_identity = "64769:1234",
                                      .branch = std::nullopt,
                                      .head = "0123456789abcdef0123456789abcdef01234567"},
                         .linked_repo_id = std::nullopt,
                         .scope_id = "folder-1",
                         .display_name = "Shop"};
}

TEST_F(Registry, CheckoutsAreReplacedWholeOrNotAtAll) {
  const RemoteHost box = add("Box", "box");
  std::vector<RemoteWorkspace> saved = {workspace("w1", box.id, "/src/shop"),
                                        workspace("w2", box.id, "/src/blog")};
  saved[1].checkout.branch = "main";
  saved[1].linked_repo_id = "repo-1";
  saved[1].display_name = std::nullopt;
  registry_.replace_remote_checkouts(saved);
  EXPECT_EQ(registry_.load_remote_checkouts(), saved);

  // A duplicate path, a duplicate id or an unknown host fails the whole replacement.
  const std::vector<std::vector<RemoteWorkspace>> broken = {
      {workspace("w3", box.id, "/a"), workspace("w4", box.id, "/a")},
      {workspace("w3", box.id, "/a"), workspace("w3", box.id, "/b")},
      {workspace("w3", box.id, "/a"), workspace("w4", "no-such-host", "/b")},
  };
  for (const auto& list : broken) {
    EXPECT_TRUE(failure_text<RemoteRegistryError>([&] {
                  registry_.replace_remote_checkouts(list);
                }).starts_with("Remote registry: "));
    EXPECT_EQ(registry_.load_remote_checkouts(), saved);
  }

  // A host with saved checkouts cannot be deleted; without them it can, once.
  EXPECT_TRUE(failure_text<RemoteRegistryError>([&] {
                registry_.delete_remote_host(box.id);
              }).starts_with("Remote registry: "));
  registry_.replace_remote_checkouts({});
  EXPECT_TRUE(registry_.delete_remote_host(box.id));
  EXPECT_FALSE(registry_.delete_remote_host(box.id));
  EXPECT_TRUE(registry_.list_remote_hosts().empty());
}

TEST(RemoteHostJson, AllSixKeysAreWrittenAndOnlyTheFirstThreeAreRequired) {
  RemoteHost host{.id = "i", .label = "l", .alias = "a"};
  EXPECT_EQ(core::json::to_string(host),
            R"({"id":"i","label":"l","alias":"a","serverDirectory":null,"status":"offline",)"
            R"("connectionDetail":null})");
  host.status = ConnectionStatus::Connected;
  host.connection_detail = "up";
  EXPECT_EQ(core::json::from_str<RemoteHost>(core::json::to_string(host)), host);

  const RemoteHost read = core::json::from_str<RemoteHost>(
      R"({"id":"i","label":"l","alias":"a","server_directory":"/x","other":1})");
  EXPECT_EQ(read, (RemoteHost{.id = "i", .label = "l", .alias = "a"}));
  for (const char* bad :
       {R"({"id":"i","label":"l"})", R"({"id":"i","id":"j","label":"l","alias":"a"})",
        R"({"id":"i","label":"l","alias":"a","status":"online"})",
        R"({"id":"i","label":2,"alias":"a"})"}) {
    EXPECT_THROW(core::json::from_str<RemoteHost>(bad), core::json::Error) << bad;
  }
}

TEST(RemoteWorkspaceJson, OptionalFieldsAreWrittenAsNullAndDefaultWhenAbsent) {
  const RemoteWorkspace full = workspace("w", "h", "/p");
  const std::string text =
      core::json::to_string(RemoteWorkspace{.id = "w", .host_id = "h", .checkout = full.checkout});
  EXPECT_EQ(
      text,
      R"({"id":"w","hostId":"h","checkout":{"path":"/p","gitCommonDir":"/p/.git",)"
      R"("gitIdentity":"64769:1234","branch":null,"head":"0123456789abcdef0123456789abcdef01234567"},)"
      R"("linkedRepoId":null,"scopeId":null,"displayName":null})");
  EXPECT_EQ(core::json::from_str<RemoteWorkspace>(core::json::to_string(full)), full);
  EXPECT_THROW(core::json::from_str<RemoteWorkspace>(R"({"id":"w","hostId":"h"})"),
               core::json::Error);
}

}  // namespace
}  // namespace vesk::desktop::remote
