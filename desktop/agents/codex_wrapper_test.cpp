#include "desktop/agents/codex_wrapper.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/agents/codex_endpoint.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::agents {
namespace {

namespace fs = std::filesystem;

// An environment variable set for one test.
class EnvSetting {
 public:
  EnvSetting(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvSetting() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string line_starting(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& line : lines) {
    if (line.rfind(start, 0) == 0) return line.substr(start.size());
  }
  return "(none)";
}

// The fake `codex` first on PATH, its log, and an endpoint folder that must be empty afterwards.
class CodexWrapper : public ::testing::Test {
 protected:
  CodexWrapper()
      : path_("PATH",
              (fs::create_symlink(VESK_FAKE_CODEX, bin.path() / "codex"), bin.path().string()) +
                  ":/usr/bin:/bin"),
        log_("FAKE_CODEX_LOG", (bin.path() / "log").string()),
        endpoint(endpoints.path() / "11111111-2222-4333-8444-555555555555.json") {}

  testing::TempDir bin;
  testing::TempDir endpoints;
  testing::TempDir worktree;
  EnvSetting path_;
  EnvSetting log_;
  fs::path endpoint;
};

// The app server gets its token in a private file that is gone once it listens; the client gets
// the server's address, the token in its own variable and the arguments; the endpoint file names
// both while the client runs and is removed after it; the exit code is the client's.
TEST_F(CodexWrapper, RunsTheClientAgainstTheAppServerAndCleansUp) {
  EnvSetting peek("FAKE_CODEX_PEEK", endpoint.string());
  EnvSetting exit_code("FAKE_CODEX_EXIT", "3");
  EnvSetting outer("VESK_CODEX_TITLE_ENDPOINT", "leaks");
  testing::write_file(endpoint, "an old file");
  EXPECT_EQ(run_codex_with_app_server(endpoint, {"--search", "a b"}, worktree.path().string()), 3);

  const std::vector<std::string> lines = lines_of(bin.path() / "log");
  const std::string token_file = line_starting(lines, "app-server token-file ");
  EXPECT_EQ(fs::path(token_file).parent_path(), endpoints.path());
  const Endpoint published = core::json::from_str<Endpoint>(line_starting(lines, "endpoint "));
  EXPECT_EQ(line_starting(lines, "client "),
            "--remote ws://127.0.0.1:" + std::to_string(published.port) +
                " --remote-auth-token-env VESK_CODEX_REMOTE_TOKEN --search a b token " +
                published.token);
  EXPECT_EQ(published.token.size(), 64u);
  EXPECT_EQ(line_starting(lines, "cwd "), worktree.path().string());
  EXPECT_EQ(line_starting(lines, "endpoint-var "), "unset");
  EXPECT_TRUE(fs::is_empty(endpoints.path()));
}

// A server that names no port within 5 seconds is stopped and Codex runs directly; no token file
// is left behind.
TEST_F(CodexWrapper, FallsBackToCodexWhenTheServerStaysSilent) {
  EnvSetting delay("FAKE_CODEX_LISTEN_DELAY", "8");
  EXPECT_EQ(run_codex_with_app_server(endpoint, {"resume"}, std::nullopt), 0);
  const std::vector<std::string> lines = lines_of(bin.path() / "log");
  EXPECT_EQ(line_starting(lines, "direct "), "resume");
  EXPECT_EQ(line_starting(lines, "client "), "(none)");
  EXPECT_TRUE(fs::is_empty(endpoints.path()));
}

// A listening line that ends the server's start-up stream without a line end still names the
// port: the client runs against the server.
TEST_F(CodexWrapper, ALastListeningLineWithoutALineEndNamesThePort) {
  EnvSetting unended("FAKE_CODEX_UNENDED_LISTEN", "1");
  EXPECT_EQ(run_codex_with_app_server(endpoint, {"resume"}, std::nullopt), 0);
  const std::vector<std::string> lines = lines_of(bin.path() / "log");
  EXPECT_EQ(line_starting(lines, "direct "), "(none)");
  EXPECT_NE(line_starting(lines, "client --remote ws://127.0.0.1:")
                .find(" --remote-auth-token-env VESK_CODEX_REMOTE_TOKEN resume token "),
            std::string::npos);
  EXPECT_TRUE(fs::is_empty(endpoints.path()));
}

// An endpoint folder that cannot hold the token file: the fallback.
TEST_F(CodexWrapper, FallsBackWhenTheTokenFileCannotBeWritten) {
  EXPECT_EQ(run_codex_with_app_server(endpoints.path() / "missing" / "e.json", {}, std::nullopt),
            0);
  EXPECT_EQ(line_starting(lines_of(bin.path() / "log"), "direct"), " ");
}

}  // namespace
}  // namespace vesk::desktop::agents
