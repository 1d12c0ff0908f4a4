// The one-time move of the old "hosts.json" and "checkouts.json" into the app database.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/log/log.hpp"
#include "desktop/remote/host_registry.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::remote {
namespace {

namespace fs = std::filesystem;
using vesk::testing::failure_text;
using vesk::testing::read_file;
using vesk::testing::write_file;

// The warnings of the registry, captured by the process-wide logger of this test binary.
class Captured : public log::Logger {
 public:
  static Captured& installed() {
    static Captured* logger = [] {
      auto owned = std::make_unique<Captured>();
      Captured* raw = owned.get();
      log::install(std::move(owned));
      log::set_max_level(log::Level::Info);
      return raw;
    }();
    return *logger;
  }
  bool enabled(log::Level) const override { return true; }
  void write(log::Level level, std::string_view target, std::string_view message) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(log::level_name(level)) + " " + std::string(target) + " " +
                     std::string(message));
  }
  void flush() override {}
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

std::string uuid(int n) {
  std::string digits = std::to_string(n);
  return std::string(8 - digits.size(), '0') + digits + "-0000-4000-8000-000000000000";
}

std::string host(const std::string& id, const std::string& label, const std::string& alias,
                 const std::string& extra = "") {
  return R"({"id":")" + id + R"(","label":")" + label + R"(","alias":")" + alias + "\"" + extra +
         "}";
}

std::string hosts_file(const std::vector<std::string>& hosts, int version = 1) {
  std::string list;
  for (const std::string& h : hosts) list += (list.empty() ? "" : ",") + h;
  return R"({"version":)" + std::to_string(version) + R"(,"hosts":[)" + list + "]}";
}

std::string checkout(const std::string& id, const std::string& host_id, const std::string& path) {
  return R"({"id":")" + id + R"(","hostId":")" + host_id + R"(","checkout":{"path":")" + path +
         R"(","gitCommonDir":"/g","gitIdentity":"1:2","branch":"main","head":"abc"}})";
}

std::string checkouts_file(const std::vector<std::string>& checkouts, int version = 1) {
  std::string list;
  for (const std::string& c : checkouts) list += (list.empty() ? "" : ",") + c;
  return R"({"version":)" + std::to_string(version) + R"(,"workspaces":[)" + list + "]}";
}

std::vector<std::string> many_hosts(int count) {
  std::vector<std::string> hosts;
  for (int i = 0; i < count; ++i) hosts.push_back(host(uuid(i), "h", "host" + std::to_string(i)));
  return hosts;
}

class Legacy : public ::testing::Test {
 protected:
  Legacy()
      : database_(persistence::open_app_database(persistence::app_database_path(home_.path()))) {
    Captured::installed().take();
    fs::create_directories(folder());
  }

  fs::path folder() const { return home_ / "remote"; }
  RemoteRegistry registry() { return RemoteRegistry(folder(), database_); }
  int64_t count(const std::string& table) {
    return database_->run([&](core::sqlite::Connection& c) {
      return c.query_int64("SELECT count(*) FROM " + table);
    });
  }

  vesk::testing::TempDir home_;
  std::shared_ptr<persistence::AppDatabase> database_;
};

TEST_F(Legacy, BrokenFilesImportNothingAndKeepAnsweringTheSameError) {
  const std::string bounded =
      "Could not import remote registry: Expected a bounded regular registry file.";
  const std::string checkout_list = "The remote checkout list is invalid. It was not changed.";
  auto invalid = [](const std::string& reason) {
    return "Remote host registry is invalid: " + reason + ". It was not changed";
  };
  const std::string one_host = hosts_file({host(uuid(1), "Box", "box")});
  std::vector<std::string> many_checkouts;
  for (int i = 0; i < 129; ++i)
    many_checkouts.push_back(checkout(uuid(100 + i), uuid(1), "/p" + std::to_string(i)));

  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;  // writes the folder's files
    std::string text;                           // the whole text, or its beginning when `prefix`
    bool prefix = false;
  };
  auto files = [](std::string hosts, std::string checkouts = "") {
    return [hosts, checkouts](const fs::path& dir) {
      if (!hosts.empty()) write_file(dir / "hosts.json", hosts);
      if (!checkouts.empty()) write_file(dir / "checkouts.json", checkouts);
    };
  };
  const Case cases[] = {
      {"too large", files(std::string(262145, ' ')), bounded},
      {"a folder", [](const fs::path& dir) { fs::create_directory(dir / "hosts.json"); }, bounded},
      {"a link",
       [&](const fs::path& dir) {
         write_file(dir / "real.json", one_host);
         fs::create_symlink(dir / "real.json", dir / "hosts.json");
       },
       bounded},
      {"checkouts a folder",
       [&](const fs::path& dir) {
         write_file(dir / "hosts.json", one_host);
         fs::create_directory(dir / "checkouts.json");
       },
       bounded},
      {"version 2", files(hosts_file({}, 2)), invalid("unknown format version")},
      {"257 hosts", files(hosts_file(many_hosts(257))), invalid("too many hosts")},
      {"upper-case id", files(hosts_file({host("0000000A-0000-4000-8000-000000000000", "B", "b")})),
       invalid("invalid host entry")},
      {"id not a uuid", files(hosts_file({host("box", "B", "b")})), invalid("invalid host entry")},
      {"label of 81", files(hosts_file({host(uuid(1), std::string(81, 'x'), "b")})),
       invalid("invalid host entry")},
      {"padded label", files(hosts_file({host(uuid(1), " Box", "b")})), ""},
      {"bad alias", files(hosts_file({host(uuid(1), "B", "-b")})), invalid("invalid host entry")},
      {"aliases by case", files(hosts_file({host(uuid(1), "B", "Box"), host(uuid(2), "C", "bOX")})),
       invalid("duplicate host entry")},
      {"same id", files(hosts_file({host(uuid(1), "B", "b"), host(uuid(1), "C", "c")})),
       invalid("duplicate host entry")},
      {"not json", files("{\"version\":1,"), "Could not import remote registry: ", true},
      {"two values", files(one_host + " {}"), "Could not import remote registry: ", true},
      {"no hosts key", files(R"({"version":1})"), "Could not import remote registry: ", true},
      {"a host as an array", files(R"({"version":1,"hosts":[[")" + uuid(1) + R"(","Box","box"]]})"),
       "Could not import remote registry: ", true},
      {"a checkout as an array",
       files(one_host, R"({"version":1,"workspaces":[[")" + uuid(7) + R"(",")" + uuid(1) +
                           R"(",{"path":"/p","gitCommonDir":"/g","gitIdentity":"1:2","branch":"main","head":"abc"}]]})"),
       "Could not import remote registry: ", true},
      {"version 300", files(hosts_file({}, 300)), "Could not import remote registry: ", true},
      {"unknown status", files(hosts_file({host(uuid(1), "B", "b", R"(,"status":"up")")})),
       "Could not import remote registry: ", true},
      {"129 checkouts", files(one_host, checkouts_file(many_checkouts)), checkout_list},
      {"checkouts version 2", files(one_host, checkouts_file({}, 2)), checkout_list},
      {"checkout id not a uuid", files(one_host, checkouts_file({checkout("w", uuid(1), "/p")})),
       checkout_list},
      {"same checkout id",
       files(one_host,
             checkouts_file({checkout(uuid(7), uuid(1), "/p"), checkout(uuid(7), uuid(1), "/q")})),
       checkout_list},
      {"checkout of no host", files(one_host, checkouts_file({checkout(uuid(7), uuid(2), "/p")})),
       "Remote registry: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vesk::testing::TempDir home;
    auto database = persistence::open_app_database(persistence::app_database_path(home.path()));
    fs::create_directories(home / "remote");
    c.make(home / "remote");
    RemoteRegistry registry(home / "remote", database);
    if (c.text.empty()) {
      EXPECT_NO_THROW(registry.list_remote_hosts());
      continue;
    }
    // Every operation answers the import's error, and changes nothing.
    for (int round = 0; round < 2; ++round) {
      const std::string text =
          failure_text<RemoteRegistryError>([&] { registry.list_remote_hosts(); });
      if (c.prefix) {
        EXPECT_TRUE(text.starts_with(c.text)) << text;
      } else {
        EXPECT_EQ(text, c.text);
      }
    }
    EXPECT_EQ(failure_text<RemoteRegistryError>(
                  [&] { registry.save_remote_host(std::nullopt, "New", "new", std::nullopt); }),
              failure_text<RemoteRegistryError>([&] { registry.load_remote_checkouts(); }));
    database->run([](core::sqlite::Connection& connection) {
      EXPECT_EQ(connection.query_int64("SELECT count(*) FROM remote_hosts"), 0);
      EXPECT_EQ(connection.query_int64("SELECT count(*) FROM remote_checkouts"), 0);
      EXPECT_EQ(connection.query_int64("SELECT count(*) FROM remote_registry_import"), 0);
    });
    EXPECT_FALSE(fs::exists(home / "remote" / "hosts.json.migrated"));
  }
}

TEST_F(Legacy, WithoutFilesTheFirstOperationOnlyWritesTheMarker) {
  EXPECT_TRUE(registry().list_remote_hosts().empty());
  EXPECT_EQ(count("remote_registry_import"), 1);
  EXPECT_TRUE(fs::is_empty(folder()));
}

TEST_F(Legacy, HostsAndCheckoutsAreImportedOnceAndTheFilesArchived) {
  const std::string hosts = hosts_file(
      {host(uuid(1), "Box", "box",
            R"(,"serverDirectory":"/srv","status":"connected","connectionDetail":"x")"),
       host(uuid(2), "Old key", "old", R"(,"server_directory":"/ignored","extra":[1])")});
  const std::string checkouts = checkouts_file(
      {checkout("{00000007-0000-4000-8000-000000000000}", uuid(1), "/src/a"),
       R"({"id":"00000008000040008000000000000000","hostId":")" + uuid(2) +
           R"(","checkout":{"path":"/b","gitCommonDir":"/b/.git","gitIdentity":"1:3","branch":null,"head":"d"},)"
           R"("linkedRepoId":"repo","scopeId":null,"displayName":"Blog","more":true})"});
  write_file(folder() / "hosts.json", hosts);
  write_file(folder() / "checkouts.json", checkouts);

  RemoteRegistry first = registry();
  const std::vector<RemoteHost> imported = first.list_remote_hosts();
  ASSERT_EQ(imported.size(), 2u);
  EXPECT_EQ(
      imported[0],
      (RemoteHost{.id = uuid(1), .label = "Box", .alias = "box", .server_directory = "/srv"}));
  EXPECT_EQ(imported[1], (RemoteHost{.id = uuid(2), .label = "Old key", .alias = "old"}));
  const std::vector<RemoteWorkspace> workspaces = first.load_remote_checkouts();
  ASSERT_EQ(workspaces.size(), 2u);
  EXPECT_EQ(workspaces[0].id, "{00000007-0000-4000-8000-000000000000}");  // kept as written
  EXPECT_EQ(workspaces[1].checkout.branch, std::nullopt);
  EXPECT_EQ(workspaces[1].linked_repo_id, "repo");
  EXPECT_EQ(workspaces[1].display_name, "Blog");

  EXPECT_FALSE(fs::exists(folder() / "hosts.json"));
  EXPECT_EQ(read_file(folder() / "hosts.json.migrated"), hosts);
  EXPECT_EQ(read_file(folder() / "checkouts.json.migrated"), checkouts);

  // A file that turns up after the import is never imported: the next start archives it.
  write_file(folder() / "hosts.json", hosts_file({host(uuid(3), "Late", "late")}));
  EXPECT_EQ(first.list_remote_hosts().size(), 2u);  // this run has finished its import
  EXPECT_TRUE(fs::exists(folder() / "hosts.json"));
  EXPECT_EQ(registry().list_remote_hosts().size(), 2u);
  EXPECT_FALSE(fs::exists(folder() / "hosts.json"));
  EXPECT_EQ(count("remote_registry_import"), 1);
}

TEST_F(Legacy, AnArchiveThatCannotBeMadeIsLoggedAndRetriedWithoutASecondImport) {
  write_file(folder() / "hosts.json", hosts_file({host(uuid(1), "Box", "box")}));
  write_file(folder() / "hosts.json.migrated" / "blocker", "");  // a full folder: rename fails

  RemoteRegistry registry = this->registry();
  EXPECT_EQ(registry.list_remote_hosts().size(), 1u);
  const std::vector<std::string> warnings = Captured::installed().take();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(
      warnings[0].starts_with("WARN vesk_ide_lib::remote::registry Could not archive legacy "
                              "remote registry " +
                              (folder() / "hosts.json").string() + ": "))
      << warnings[0];

  EXPECT_EQ(registry.list_remote_hosts().size(), 1u);  // tried again, imported once
  EXPECT_EQ(Captured::installed().take().size(), 1u);
  fs::remove_all(folder() / "hosts.json.migrated");
  EXPECT_EQ(registry.list_remote_hosts().size(), 1u);
  EXPECT_TRUE(fs::exists(folder() / "hosts.json.migrated"));
  EXPECT_FALSE(fs::exists(folder() / "hosts.json"));
  EXPECT_TRUE(Captured::installed().take().empty());
}

}  // namespace
}  // namespace vesk::desktop::remote
