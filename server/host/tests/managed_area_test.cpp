// The managed area's rules that need no network: origin validation, folder names, worktree
// records and repository verification.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "server/host/checkout_error.hpp"
#include "server/host/managed_names.hpp"
#include "server/host/origin_validation.hpp"
#include "server/host/repository_verification.hpp"
#include "server/host/worktree_record.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::server::host {
namespace {

using vesk::testing::TempDir;

TEST(OriginValidation, AcceptsDirectHttpsAndSshOrigins) {
  for (const std::string origin : {
           "https://git.example-1.com/team/app.git",
           "https://git.example.com:8443/team/app.git",
           "ssh://git@git.example.com/team/app.git",
           "ssh://git@git.example.com:2222/~user/app.git",
           "ssh://git@[2001:db8::1]/team/app.git",
           "ssh://127.0.0.1:2222/tmp/vesk-test-Ab12/remote.git",
           "git@github.com:team/app.git",
           "git@github.com:/srv/git/app.git",
       }) {
    SCOPED_TRACE(origin);
    EXPECT_NO_THROW(validate_origin(origin));
  }
}

TEST(OriginValidation, RefusesEverythingElseWithOneSentence) {
  for (const std::string& origin : std::vector<std::string>{
           "https://user@git.example.com/team/app.git",
           "https://user:secret@git.example.com/team/app.git",
           "ssh://git:secret@git.example.com/team/app.git",
           "https://git.example.com/app.git?x=1",
           "https://git.example.com/app.git#frag",
           "https://git.example.com/a%20b.git",
           "https://git.example.com/a b.git",
           "https://git.example.com/caf\xc3\xa9.git",
           "https://git.example.com/" + std::string(2048, 'a'),
           "https://git.example.com",
           "https://git.example.com/",
           "HTTPS://git.example.com/app.git",
           "http://git.example.com/app.git",
           "git://git.example.com/app.git",
           "file:///srv/app.git",
           "/srv/app.git",
           "ssh://-oProxyCommand=x/app.git",
           "ssh://-git@host/app.git",
           "-oProxyCommand=x@host:app.git",
           "git@-host:app.git",
           "https://git.example.com:/app.git",
           "https://git.example.com:0/app.git",
           "git@host:..",
           "git@host:.",
           "git@host:",
           "git@host:a/../b",
           "git@host:a/./b",
           "host:app.git",
           "ssh://git@[not-v6]/app.git",
           "ssh://git@host/a\\b",
           // Hosts no URL parser reads: an IPv4 part above 255, five parts, a last label that is
           // a number.
           "https://256.1.1.1/r.git",
           "https://1.2.3.4.5/r.git",
           "https://example.123/repo.git",
           "https://h.1/r",
           "",
       }) {
    SCOPED_TRACE(origin.substr(0, 80));
    EXPECT_EQ(vesk::testing::failure_text<CheckoutError>([&] { validate_origin(origin); }),
              texts::kBadOrigin);
  }
}

TEST(ManagedNames, SlugsLabelsAndFolders) {
  const struct {
    std::string text;
    std::string slug;
  } slugs[] = {
      {"feature/One_2.x", "feature-One_2.x"},
      {"..--a--..", "a"},
      {"caf\xc3\xa9", "caf"},
      {"a\xc3\xa9" "b", "a-b"},
      {"///", "workspace"},
      {"", "workspace"},
      {std::string(60, 'b'), std::string(48, 'b')},
  };
  for (const auto& c : slugs) EXPECT_EQ(slug(c.text), c.slug) << c.text;

  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(label(""), "workspace-e3b0c44298fc1c14");

  const struct {
    std::string origin;
    std::string piece;
  } pieces[] = {
      {"https://h/team/app.git", "app"},
      {"https://h/team/app.git/", "app"},
      {"https://h/team/app//", "app"},
      {"git@h:app.git", "app"},
      {"https://h/team/.git", ".git"},
  };
  for (const auto& c : pieces) EXPECT_EQ(origin_last_piece(c.origin), c.piece) << c.origin;
  EXPECT_EQ(slug(origin_last_piece("https://h/team/.git")), "git");

  // Origins that differ only in a trailing "/" or ".git" share the piece, not the folder.
  const std::string a = project_folder_name("https://h/team/app.git");
  const std::string b = project_folder_name("https://h/team/app");
  EXPECT_TRUE(a.starts_with(label("app") + "-"));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), label("app").size() + 1 + 24);

  const std::string long_one(60, 'x');
  const std::string long_two = long_one + "y";
  EXPECT_EQ(worktree_folder_name(nullptr), "project");
  EXPECT_EQ(worktree_folder_name(&long_one), "work-" + std::string(48, 'x') + "-" + sha256_hex(long_one).substr(0, 16));
  EXPECT_NE(worktree_folder_name(&long_one), worktree_folder_name(&long_two));
}

TEST(WorktreeRecord, WrittenCompactAndComparedAsJson) {
  TempDir dir;
  const auto record = dir / "work.json";
  const WorktreeRequest bootstrap{"feature", "main", std::nullopt};
  write_worktree_record(dir.path(), record, bootstrap);
  EXPECT_EQ(vesk::testing::read_file(record),
            R"({"operation":"bootstrapWorktree","branch":"feature","base":"main","commit":null})");
  struct stat st {};
  ::stat(record.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(record_checkout(record, bootstrap));
  EXPECT_FALSE(record_checkout(record, WorktreeRequest{"feature", "main", "abc"}));
  EXPECT_FALSE(record_checkout(record, WorktreeRequest{}));
  EXPECT_EQ(worktree_record_text(WorktreeRequest{}),
            R"({"operation":"cloneProject","branch":null,"base":null,"commit":null})");

  const struct {
    const char* name;
    std::string text;
    bool equal;
  } stored[] = {
      {"other order, pretty",
       "{\n  \"commit\": null,\r\n\t\"base\": \"main\", \"branch\": \"feature\",\n  \"operation\": "
       "\"bootstrapWorktree\"\n}\n \t",
       true},
      {"fifth member",
       R"({"operation":"bootstrapWorktree","branch":"feature","base":"main","commit":null,"x":1})",
       false},
      {"empty base", R"({"operation":"bootstrapWorktree","branch":"feature","base":"","commit":null})",
       false},
      {"an array", "[]", false},
  };
  for (const auto& c : stored) {
    SCOPED_TRACE(c.name);
    vesk::testing::write_file(record, c.text);
    EXPECT_EQ(record_checkout(record, bootstrap), c.equal);
  }

  vesk::testing::write_file(record, "{} x");
  EXPECT_TRUE(vesk::testing::failure_text<CheckoutError>([&] { record_checkout(record, bootstrap); })
                  .starts_with("remote checkout record: "));
  vesk::testing::write_file(record, std::string(8193, ' '));
  EXPECT_EQ(vesk::testing::failure_text<CheckoutError>([&] { record_checkout(record, bootstrap); }),
            texts::kRecordChanged);
  write_worktree_record(dir.path(), dir / "real.json", bootstrap);
  std::filesystem::remove(record);
  std::filesystem::create_symlink(dir / "real.json", record);
  EXPECT_EQ(vesk::testing::failure_text<CheckoutError>([&] { record_checkout(record, bootstrap); }),
            texts::kRecordChanged);
  std::filesystem::remove(record);
  std::filesystem::create_directory(record);
  EXPECT_EQ(vesk::testing::failure_text<CheckoutError>([&] { record_checkout(record, bootstrap); }),
            texts::kRecordChanged);
  EXPECT_EQ(vesk::testing::failure_text<CheckoutError>(
                [&] { record_checkout(dir / "missing.json", bootstrap); }),
            "remote checkout I/O: No such file or directory");
}

// A bare repository as the managed area makes it.
std::filesystem::path managed_repository(const TempDir& dir, const std::string& origin,
                                         bool sha256 = false) {
  const auto repo = dir / "repo.git";
  std::vector<std::string> init = {"init", "--bare", "--template=", "--quiet"};
  if (sha256) init.push_back("--object-format=sha256");
  init.push_back(repo.native());
  vesk::testing::git(dir.path(), init);
  vesk::testing::git(repo, {"config", "--local", "remote.origin.url", origin});
  vesk::testing::git(repo, {"config", "--local", "remote.origin.fetch",
                            "+refs/heads/*:refs/remotes/origin/*"});
  return repo;
}

TEST(RepositoryVerification, PassesWhatTheServerWroteAndRefusesAnyChange) {
  const std::string origin = "ssh://git@host/team/app.git";
  const std::string changed(texts::kConfigChanged);
  const std::string metadata(texts::kMetadataChanged);
  const std::string other_origin(texts::kOriginChanged);
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
    std::string text;
  } cases[] = {
      {"as made", [](const auto&) {}, "(no failure)"},
      {"a cloned branch with dots",
       [](const auto& r) {
         vesk::testing::git(r, {"config", "branch.release.1.x.remote", "origin"});
         vesk::testing::git(r, {"config", "branch.release.1.x.merge", "refs/heads/release.1.x"});
       },
       "(no failure)"},
      {"a second remote",
       [](const auto& r) { vesk::testing::git(r, {"config", "remote.other.url", "x"}); }, changed},
      {"hooks path", [](const auto& r) { vesk::testing::git(r, {"config", "core.hooksPath", "/x"}); },
       changed},
      {"an include", [](const auto& r) { vesk::testing::git(r, {"config", "include.path", "/x"}); },
       changed},
      {"url twice",
       [](const auto& r) {
         vesk::testing::git(r, {"config", "--add", "remote.origin.url", "ssh://git@host/team/app.git"});
       },
       changed},
      {"merge of another branch",
       [](const auto& r) { vesk::testing::git(r, {"config", "branch.main.merge", "refs/heads/other"}); },
       changed},
      {"remote upstream",
       [](const auto& r) { vesk::testing::git(r, {"config", "branch.main.remote", "upstream"}); },
       changed},
      {"a key without value",
       [](const auto& r) {
         vesk::testing::write_file(r / "config", vesk::testing::read_file(r / "config") + "[x]\n\tflag\n");
       },
       changed},
      {"another origin",
       [](const auto& r) { vesk::testing::git(r, {"config", "remote.origin.url", "ssh://git@host/x.git"}); },
       other_origin},
      {"no fetch",
       [](const auto& r) { vesk::testing::git(r, {"config", "--unset", "remote.origin.fetch"}); },
       other_origin},
      {"alternates",
       [](const auto& r) { vesk::testing::write_file(r / "objects/info/alternates", ""); }, metadata},
      {"http-alternates",
       [](const auto& r) { vesk::testing::write_file(r / "objects/info/http-alternates", ""); },
       metadata},
      {"HEAD as a link",
       [](const auto& r) {
         std::filesystem::rename(r / "HEAD", r / "HEAD.real");
         std::filesystem::create_symlink(r / "HEAD.real", r / "HEAD");
       },
       metadata},
      {"config as a link",
       [](const auto& r) {
         std::filesystem::rename(r / "config", r / "config.real");
         std::filesystem::create_symlink(r / "config.real", r / "config");
       },
       metadata},
      {"objects/info missing",
       [](const auto& r) { std::filesystem::remove(r / "objects/info"); },
       "remote checkout I/O: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto repo = managed_repository(dir, origin);
    c.change(repo);
    EXPECT_EQ(vesk::testing::failure_text<CheckoutError>(
                  [&] { verify_managed_repository(repo, origin); }),
              c.text);
  }
  TempDir sha256;
  const auto repo = managed_repository(sha256, origin, true);
  EXPECT_NO_THROW(verify_managed_repository(repo, origin));
}

}  // namespace
}  // namespace vesk::server::host
