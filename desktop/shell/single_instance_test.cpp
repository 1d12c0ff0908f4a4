#include "desktop/shell/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

namespace vesk::desktop::shell {
namespace {

class TempFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vesk-instance-test-XXXXXX";
    root = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

TEST_F(TempFolders, ASecondStartHandsOverToTheFirst) {
  std::promise<Handover> received;
  auto first = SingleInstance::acquire(root / "data", [&](const Handover& h) { received.set_value(h); });
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(SingleInstance::acquire(root / "data", nullptr), nullptr);
  EXPECT_NE(SingleInstance::acquire(root / "other", nullptr), nullptr);

  hand_over(root / "data", Handover{{"--flag", "x"}, "/somewhere"});
  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  Handover got = future.get();
  EXPECT_EQ(got.args, (std::vector<std::string>{"--flag", "x"}));
  EXPECT_EQ(got.cwd, "/somewhere");

  struct stat info {};
  ASSERT_EQ(stat((root / "run" / "vesk").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  first.reset();
  EXPECT_NE(SingleInstance::acquire(root / "data", nullptr), nullptr);
}

TEST_F(TempFolders, RefusesASocketFolderOpenToOthers) {
  std::filesystem::create_directories(root / "run" / "vesk");
  chmod((root / "run" / "vesk").c_str(), 0755);
  EXPECT_ANY_THROW(SingleInstance::acquire(root / "data", nullptr));
}

}  // namespace
}  // namespace vesk::desktop::shell
