#include "desktop/remote/project_ids.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::desktop::remote {
namespace {

TEST(ProjectIds, AnSshProjectIsNamedByItsHostAndRepositoryIdentity) {
  const std::string host = "0b6c1c4e-6a4f-4d1e-9d43-2f8a0c5f6e21";
  // Reference values of RFC 4122 version 5 in the URL namespace.
  EXPECT_EQ(ssh_project_id(host, "64769:1234"),
            "vesk-ssh-project:7f9ba912-0504-5ebb-9e51-08a3c4f17010");
  EXPECT_EQ(ssh_project_id(host, "64769:99"),
            "vesk-ssh-project:73278463-6644-53ce-abe7-44d23c15739d");
}

TEST(ProjectIds, AProjectsWorkspaceIsAnyFormOfUuidKeptAsSent) {
  for (const char* accepted :
       {"0b6c1c4e-6a4f-4d1e-9d43-2f8a0c5f6e21", "0B6C1C4E-6A4F-4D1E-9D43-2F8A0C5F6E21",
        "0b6c1c4e6a4f4d1e9d432f8a0c5f6e21", "{0b6c1c4e-6a4f-4d1e-9d43-2f8a0c5f6e21}",
        "urn:uuid:0b6c1c4e-6a4f-4d1e-9d43-2f8a0c5f6e21"}) {
    const std::optional<std::string> id = accepted;
    EXPECT_EQ(check_projects_workspace_id(id), id);
  }
  EXPECT_EQ(check_projects_workspace_id(std::nullopt), std::nullopt);
  for (const char* refused : {"", "folder", "0b6c1c4e-6a4f-4d1e-9d43-2f8a0c5f6e2"}) {
    EXPECT_THROW(check_projects_workspace_id(std::optional<std::string>(refused)),
                 ProjectsWorkspaceError)
        << refused;
  }
}

TEST(ProjectIds, ACloneIsNamedAfterTheLastSegmentOfItsUrl) {
  struct Case {
    std::string url;
    std::string name;
  };
  const Case cases[] = {
      {"https://github.com/org/tools.git", "tools"},
      {"https://github.com/org/tools.git///", "tools"},
      {"git@github.com:tools", "tools"},
      {"git@github.com:org/tools", "tools"},
      {"https://github.com/org/.git", ".git"},
      {"tools.git", "tools"},
      {"git@github.com:", "git@github.com"},
      {"///", "Project"},
      {"https://host/" + std::string(120, 'x') + ".git", std::string(100, 'x')},
      {"https://host/" + std::string(101, 'x'), std::string(100, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(clone_display_name(c.url), c.name) << c.url;
  // Characters, not bytes.
  std::string wide;
  for (int i = 0; i < 101; ++i) wide += "\u00e9";
  EXPECT_EQ(clone_display_name("git@h:" + wide), wide.substr(0, 200));
}

TEST(ProjectIds, AWorktreeFolderOnTheHostIsMadeFromTheProjectAndTheName) {
  const std::string project = "vesk-ssh-project:3e1f0d52-8a0b-5c43-9a57-2f4b6c1d7e90";
  const std::vector<std::pair<std::string, std::string>> slugs = {
      {"fix-it_2", "fix-it_2"},
      {"a.b c/d", "a-b-c-d"},
      {"café→x", "caf--x"},  // one "-" per character, not per byte
      {std::string(81, 'x'), std::string(80, 'x')},
  };
  for (const auto& [name, slug] : slugs) {
    const std::string folder = remote_worktree_folder("/srv", project, name);
    const std::string start = "/srv/vesk-" + slug + "-";
    EXPECT_TRUE(folder.starts_with(start)) << folder;
    EXPECT_EQ(folder.size(), start.size() + 8) << folder;
    EXPECT_EQ(folder, remote_worktree_folder("/srv", project, name));
  }
  // Another project or name gives another short id.
  EXPECT_NE(remote_worktree_folder("/srv", project, "a"),
            remote_worktree_folder("/srv", project, "b"));
  EXPECT_NE(remote_worktree_folder("/srv", project, "a").substr(12),
            remote_worktree_folder("/srv", project + "0", "a").substr(12));
  // Directly under the root the parent is empty.
  EXPECT_TRUE(remote_worktree_folder("", project, "a").starts_with("/vesk-a-"));
}

}  // namespace
}  // namespace vesk::desktop::remote
