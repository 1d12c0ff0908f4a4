#include "desktop/config/home_dir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace vesk::desktop::config {
namespace {

// Sets or unsets an environment variable for the life of the object.
class EnvOverride {
 public:
  EnvOverride(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~EnvOverride() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(HomeDir, VeskHomeWinsUnlessUnsetOrEmpty) {
  struct Case {
    const char* vesk_home;
    std::filesystem::path want;
  };
  const Case cases[] = {
      {nullptr, "/home/ana/.vesk"},
      {"", "/home/ana/.vesk"},
      {"/srv/vesk", "/srv/vesk"},
  };
  for (const Case& c : cases) {
    EnvOverride env("VESK_HOME", c.vesk_home);
    EXPECT_EQ(home_dir_from_env("/home/ana"), c.want) << (c.vesk_home ? c.vesk_home : "(unset)");
  }
  EXPECT_EQ(config_file_path("/srv/vesk"), std::filesystem::path("/srv/vesk/config.json"));
}

TEST(HomeDir, UserHomeFallsBackToThePasswordDatabase) {
  {
    EnvOverride env("HOME", "/home/ana");
    EXPECT_EQ(user_home_folder(), std::filesystem::path("/home/ana"));
  }
  EnvOverride env("HOME", "");
  const std::optional<std::filesystem::path> home = user_home_folder();
  ASSERT_TRUE(home.has_value());
  EXPECT_TRUE(home->is_absolute());
}

}  // namespace
}  // namespace vesk::desktop::config
