#include "desktop/persistence/project_records.hpp"

#include <gtest/gtest.h>

#include "testing/json_table.hpp"

namespace vesk::desktop::persistence {
namespace {

TEST(ProjectRecords, TravelWithEveryKeyInOrderAndNullForNone) {
  testing::expect_json_rows<Repo>({
      {"in a folder",
       R"({"id":"r","name":"proj","path":"/p","folderId":"f","linkedRootId":null,"missing":false})",
       Repo{.id = "r", .name = "proj", .path = "/p", .folder_id = "f"}, "id"},
  });
  testing::expect_json_rows<Folder>({
      {"linked",
       R"({"id":"f","name":"Work","parentId":null,"collapsed":true,"sourcePath":"/src",)"
       R"("linkedRootId":"f","missing":false})",
       Folder{.id = "f",
              .name = "Work",
              .collapsed = true,
              .source_path = "/src",
              .linked_root_id = "f"},
       "name"},
  });
}

}  // namespace
}  // namespace vesk::desktop::persistence
