// The chooser's folder listing on a real folder tree: folders only, hidden ones on request,
// links shown but never opened, and a clear error for every folder it cannot list.
#include "desktop/dialogs/folder_listing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "core/fs/home_folder.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::dialogs {
namespace {

namespace fs = std::filesystem;
using ipc::AppError;
using ipc::IpcErrorKind;

class FolderListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"place/Beta", "place/alpha/deep", "place/.hidden", "place/locked",
                               "elsewhere/secret-inside"}) {
      fs::create_directories(temp_ / folder);
    }
    vesk::testing::write_file(temp_ / "place/notes.txt", "not listed\n");
    fs::create_directory_symlink(temp_ / "elsewhere", place() / "to-elsewhere");
    fs::create_symlink(temp_ / "place/notes.txt", place() / "to-notes");
    fs::create_symlink(temp_ / "gone", place() / "dangling");
  }

  fs::path place() const { return temp_ / "place"; }

  // The kind (as JSON) and message of listing `path` as a user whom permissions hold back: this
  // user, or, for the superuser, "nobody" in a child process.
  std::string failure_without_rights(const std::string& path) const {
    const auto failure = [&]() -> std::string {
      try {
        list(path);
        return "(listed)";
      } catch (const AppError& error) {
        return core::json::to_string(core::json::to_value(error.kind())) + ": " + error.message();
      }
    };
    if (::geteuid() != 0) return failure();
    int out[2];
    if (::pipe(out) != 0) return "(no pipe)";
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(out[0]);
      const std::string text =
          ::setgid(65534) == 0 && ::setuid(65534) == 0 ? failure() : "(no setuid)";
      (void)!::write(out[1], text.data(), text.size());
      ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    return text;
  }
  FolderListing list(const std::string& path, bool hidden = false) const {
    return list_subfolders(path, hidden, place());
  }

  vesk::testing::TempDir temp_;
};

TEST_F(FolderListingTest, FoldersOnlySortedWithoutCaseHiddenOnRequest) {
  const FolderListing shown = list(place().string());
  EXPECT_EQ(shown.path, place().string());
  EXPECT_EQ(shown.parent, temp_.path().string());
  EXPECT_EQ(shown.home, place().string());
  // No file, no link to a file, no dangling link; the link to a folder is marked.
  EXPECT_EQ(shown.folders,
            (std::vector<Subfolder>{
                {"alpha", false}, {"Beta", false}, {"locked", false}, {"to-elsewhere", true}}));
  EXPECT_FALSE(shown.truncated);

  const FolderListing hidden = list(place().string(), true);
  ASSERT_FALSE(hidden.folders.empty());
  EXPECT_EQ(hidden.folders.front(), (Subfolder{".hidden", false}));
  EXPECT_EQ(hidden.folders.size(), shown.folders.size() + 1);
}

TEST_F(FolderListingTest, PathsAreFullNormalAndStartAtHomeForTilde) {
  EXPECT_EQ(list("").path, place().string());
  EXPECT_EQ(list("~").path, place().string());
  EXPECT_EQ(list("~/alpha/").path, (place() / "alpha").string());
  EXPECT_EQ(list("~/alpha/").folders, (std::vector<Subfolder>{{"deep", false}}));
  EXPECT_EQ(list((place() / "alpha/deep/../.").string()).path, (place() / "alpha").string());
  const FolderListing root = list("/");
  EXPECT_EQ(root.path, "/");
  EXPECT_EQ(root.parent, std::nullopt);
}

TEST_F(FolderListingTest, RefusesWhatItCannotListWithASentence) {
  ::chmod((place() / "locked").c_str(), 0);
  struct Case {
    std::string path;
    IpcErrorKind kind;
    std::string message;
  };
  std::vector<Case> cases = {
      {"alpha", IpcErrorKind::InvalidPath, "Type a full path that starts with / or ~."},
      {(place() / "missing").string(), IpcErrorKind::PathNotFound,
       "There is no folder at " + (place() / "missing").string() + "."},
      {(place() / "notes.txt").string(), IpcErrorKind::NotADirectory,
       (place() / "notes.txt").string() + " is not a folder."},
      // The link is shown in its folder's listing, but never opened into the place it names.
      {(place() / "to-elsewhere").string(), IpcErrorKind::NotADirectory,
       (place() / "to-elsewhere").string() +
           " is a link. The chooser does not follow links; type the folder it points to."},
  };
  for (const Case& c : cases) {
    const AppError error = vesk::testing::thrown<AppError>([&] { list(c.path); });
    EXPECT_EQ(error.kind(), c.kind) << c.path;
    EXPECT_EQ(error.message(), c.message) << c.path;
  }
  const std::string locked = (place() / "locked").string();
  EXPECT_EQ(failure_without_rights(locked), R"("fileSystem": You may not open )" + locked + ".");
  ::chmod(locked.c_str(), 0755);
}

TEST_F(FolderListingTest, TheCommandAnswersTheRecordAndRejectsWithAnIpcError) {
  ipc::CommandTable table;
  register_commands(table);
  ipc::testing::CommandHarness harness(std::move(table));
  const std::string alpha = (place() / "alpha").string();
  ipc::testing::expect_command_cases(
      harness,
      {
          {"listed", "dialog_subfolders", R"({"path":")" + alpha + R"(","showHidden":false})", true,
           R"({"path":")" + alpha + R"(","parent":")" + place().string() + R"(","home":")" +
               core::fs::user_home_folder().value_or("/").string() +
               R"(","folders":[{"name":"deep","link":false}],"truncated":false})",
           ""},
          {"missing", "dialog_subfolders",
           R"({"path":")" + alpha + R"(/nothing","showHidden":true})", false, "", "pathNotFound"},
      });
}

}  // namespace
}  // namespace vesk::desktop::dialogs
