#include "desktop/persistence/project_records.hpp"

#include <gtest/gtest.h>

namespace vesk::desktop::persistence {
namespace {

namespace json = core::json;

TEST(ProjectRecords, TravelWithEveryKeyInOrderAndNullForNone) {
  Repo repo{.id = "r", .name = "proj", .path = "/p", .folder_id = "f"};
  Folder folder{
      .id = "f", .name = "Work", .collapsed = true, .source_path = "/src", .linked_root_id = "f"};
  std::string repo_json =
      R"({"id":"r","name":"proj","path":"/p","folderId":"f","linkedRootId":null,"missing":false})";
  std::string folder_json =
      R"({"id":"f","name":"Work","parentId":null,"collapsed":true,"sourcePath":"/src",)"
      R"("linkedRootId":"f","missing":false})";
  EXPECT_EQ(json::to_string(repo), repo_json);
  EXPECT_EQ(json::to_string(folder), folder_json);
  EXPECT_EQ(json::from_str<Repo>(repo_json), repo);
  EXPECT_EQ(json::from_str<Folder>(folder_json), folder);
}

}  // namespace
}  // namespace vesk::desktop::persistence
