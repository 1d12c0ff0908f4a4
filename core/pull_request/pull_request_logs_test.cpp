// Check logs: the job link, folding gh's raw log, the tail limits and the gh run.
#include "core/pull_request/pull_request_logs.hpp"

#include <gtest/gtest.h>

#include "core/pull_request/run_gh.hpp"
#include "testing/fake_gh.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::pull_request {
namespace {

using Args = std::vector<std::string>;
const std::string kRun = "https://github.com/o/r/actions/runs/99";

TEST(CheckLogs, JobNumberOfALink) {
  const std::vector<std::pair<std::string, std::optional<uint64_t>>> cases = {
      {kRun + "/job/42", 42},
      {kRun + "/job/42?pr=7#step:3:1", 42},
      {kRun + "/job/0042/more", 42},
      {kRun + "/job/18446744073709551615", UINT64_MAX},
      {kRun + "/job/18446744073709551616", std::nullopt},
      {kRun + "/job/abc", std::nullopt},
      {kRun + "/job/", std::nullopt},
      {kRun, std::nullopt},
      {"http://github.com/o/r/actions/runs/99/job/42", std::nullopt},
      {"https://ci.example/build/42/job/7", std::nullopt},
      {kRun + "/job/5/job/6", 5},
  };
  for (const auto& [link, job] : cases) EXPECT_EQ(parse_actions_job_id(link), job) << link;
}

TEST(CheckLogs, ControlSequences) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x1b[31mred\x1b[0m plain", "red plain"},
      {"\x1b[1;32;40mbold", "bold"},
      {"keep \x1b(B this", "keep \x1b(B this"},
      {"cut \x1b[12;3", "cut "},
      {"end \x1b", "end \x1b"},
      {"caf\xC3\xA9 \x1b[Kok", "caf\xC3\xA9 ok"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(strip_ansi_sequences(line), expected) << line;
}

TEST(CheckLogs, FoldingSteps) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"build\tSet up\t2024-01-01T00:00:00.0Z one\r\nbuild\tSet up\t2024-01-01T00:00:01.0Z two\n",
       "## Set up\none\ntwo\n"},
      // A step that comes back gets a second header, after an empty line.
      {"b\tA\tt 1\nb\tB\tt 2\nb\tA\tt 3",
       "## A\n1\n\n## B\n2\n\n## A\n3\n"},
      // A line without tabs before any step: the first header then has an empty line above it.
      {"\x1b[33mwarning\x1b[0m\nb\tA\tt x\n", "warning\n\n## A\nx\n"},
      // Group markers, byte-order marks, colours; a text without a blank is kept whole.
      {"b\tTest\t\xEF\xBB\xBF\xEF\xBB\xBFt ##[group]Run tests\nb\tTest\tt ##[endgroup]\n"
       "b\tTest\tt \x1b[32mok\x1b[0m ##[group]x ##[group]y\nb\tTest\tnotimestamp\n",
       "## Test\n\xE2\x80\xBA Run tests\nok \xE2\x80\xBA x ##[group]y\nnotimestamp\n"},
      {"one\ttab only\n", "one\ttab only\n"},
      // Only a carriage return before a line feed goes.
      {"b\tA\tt one\r\nb\tA\tt two\r", "## A\none\ntwo\r\n"},
  };
  for (const auto& [raw, folded] : cases) EXPECT_EQ(fold_check_log(raw), folded) << raw;
}

TEST(CheckLogs, TailLimits) {
  const auto lines = [](int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
  };
  const CheckLog exact = keep_log_tail(lines(400));
  EXPECT_FALSE(exact.truncated);
  EXPECT_TRUE(exact.text.starts_with("line 1\n"));
  EXPECT_TRUE(exact.text.ends_with("\nline 400"));

  const CheckLog over = keep_log_tail(lines(401));
  EXPECT_TRUE(over.truncated);
  EXPECT_TRUE(over.text.starts_with("line 2\n"));
  EXPECT_TRUE(over.text.ends_with("\nline 401"));

  const CheckLog ascii = keep_log_tail(std::string(250000, 'x') + "\n");
  EXPECT_TRUE(ascii.truncated);
  EXPECT_EQ(ascii.text, std::string(200000, 'x'));

  // A cut that falls inside a three-byte character moves forward past it.
  std::string wide;
  for (int i = 0; i < 83334; ++i) wide += "\xE2\x82\xAC";  // 250,002 bytes
  const CheckLog cut = keep_log_tail(wide);
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.text.size(), 199998u);
  EXPECT_EQ(cut.text, wide.substr(wide.size() - 199998));

  const CheckLog small = keep_log_tail("a\n\nb\n");
  EXPECT_EQ(small.text, "a\n\nb");
  EXPECT_FALSE(small.truncated);
}

class CheckLogRead : public ::testing::Test {
 protected:
  testing::FakeGh gh_;
  testing::GitRepo repo_;
};

TEST_F(CheckLogRead, RunsGhForTheJobAndFoldsItsLog) {
  gh_.answer(R"([{"args":["run","view"],"stdoutBytes":[98,9,83,9,116,32,111,107,32,255,10]}])");
  const CheckLog log = read_check_log_body(repo_.root(), kRun + "/job/0042?pr=1", true);
  EXPECT_EQ(log.text, "## S\nok \xEF\xBF\xBD");
  EXPECT_FALSE(log.truncated);
  read_check_log_body(repo_.root(), kRun + "/job/7", false);
  const auto calls = gh_.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (Args{"run", "view", "--job", "42", "--log-failed"}));
  EXPECT_EQ(calls[1].args, (Args{"run", "view", "--job", "7", "--log"}));
  EXPECT_EQ(calls[0].stdin_text, "");
}

TEST_F(CheckLogRead, FailuresRunNothingOrPassGhOn) {
  EXPECT_EQ(testing::failure_text<GhError>(
                [&] { read_check_log_body(repo_.root(), "https://ci.example/job/1", false); }),
            "gh failed: this check has no GitHub Actions log");
  EXPECT_TRUE(gh_.calls().empty());
  gh_.answer(R"([{"args":["run","view"],"stderr":"HTTP 410: logs expired\n","exit":1}])");
  EXPECT_EQ(testing::failure_text<GhError>([&] { read_check_log_body(repo_.root(), kRun + "/job/1", false); }),
            "gh failed: HTTP 410: logs expired");
}

}  // namespace
}  // namespace vesk::core::pull_request
