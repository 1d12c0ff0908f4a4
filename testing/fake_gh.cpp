#include "testing/fake_gh.hpp"

#include <cstdlib>
#include <fstream>

#include "core/json/json.hpp"

namespace vesk::testing {

namespace json = core::json;

std::filesystem::path FakeGh::program_folder() { return VESK_FAKE_GH_DIR; }

FakeGh::FakeGh() {
  if (const char* path = std::getenv("PATH")) old_path_ = path;
  const std::string path = program_folder().string() + (old_path_ ? ":" + *old_path_ : "");
  ::setenv("PATH", path.c_str(), 1);
  ::setenv("FAKE_GH_LOG", (temp_ / "calls.jsonl").c_str(), 1);
  ::setenv("FAKE_GH_SCENARIO", (temp_ / "scenario.json").c_str(), 1);
  answer("[]");
}

FakeGh::~FakeGh() {
  if (old_path_) {
    ::setenv("PATH", old_path_->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
  ::unsetenv("FAKE_GH_LOG");
  ::unsetenv("FAKE_GH_SCENARIO");
}

void FakeGh::answer(std::string_view rules_json) const {
  write_file(temp_ / "scenario.json", "{\"rules\":" + std::string(rules_json) + "}");
}

std::vector<GhCall> FakeGh::calls() const {
  std::vector<GhCall> calls;
  std::ifstream in(temp_ / "calls.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    const json::Value call = json::parse(line);
    GhCall one;
    for (const json::Value& arg : call.get("args")->as_array()) one.args.push_back(arg.as_string());
    one.cwd = call.get("cwd")->as_string();
    if (const json::Value* v = call.get("promptDisabled"); v && v->is_string()) {
      one.prompt_disabled = v->as_string();
    }
    one.stdin_text = call.get("stdin")->as_string();
    calls.push_back(std::move(one));
  }
  return calls;
}

}  // namespace vesk::testing
