// The fake GitHub CLI of the tests (testing/fake_gh/gh), first on PATH for the life of this
// object: each test writes the rules it answers by and reads back every call it received.
//
//   FakeGh gh;
//   gh.answer(R"([{"args":["pr","view"],"stderr":"no pull requests found","exit":1}])");
//   ... run code that calls gh ...
//   EXPECT_EQ(gh.calls().at(0).args, (std::vector<std::string>{"pr", "view", ...}));
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.hpp"

namespace vesk::testing {

struct GhCall {
  std::vector<std::string> args;
  std::string cwd;
  std::optional<std::string> prompt_disabled;  // GH_PROMPT_DISABLED as gh saw it
  std::string stdin_text;
};

class FakeGh {
 public:
  FakeGh();
  ~FakeGh();
  FakeGh(const FakeGh&) = delete;
  FakeGh& operator=(const FakeGh&) = delete;

  // The scenario's rules: a JSON array as described in testing/fake_gh/gh.
  void answer(std::string_view rules_json) const;
  std::vector<GhCall> calls() const;
  const std::filesystem::path& folder() const { return temp_.path(); }

  // The folder of the fake `gh` program.
  static std::filesystem::path program_folder();

 private:
  TempDir temp_;
  std::optional<std::string> old_path_;
};

}  // namespace vesk::testing
