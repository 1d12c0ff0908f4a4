#include "desktop/log/file_log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "desktop/log/log.hpp"

namespace vesk::desktop::log {
namespace {
namespace fs = std::filesystem;

class FileLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vesk-log-test-XXXXXX";
    home_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(home_); }

  std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write_bytes(const fs::path& file, std::uintmax_t size, char fill) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(size, fill);
  }

  fs::path home_;
};

TEST(FormatLine, MatchesTheLogLayout) {
  using namespace std::chrono;
  // 2026-01-02 03:04:05.678 UTC
  const system_clock::time_point when{milliseconds{1767323045678}};
  EXPECT_EQ(format_line(Level::Warn, "vesk_ide_lib", "x", when),
            "2026-01-02T03:04:05.678Z WARN  vesk_ide_lib: x\n");
  EXPECT_EQ(format_line(Level::Error, "vesk_ide_lib::config", "bad: y", when),
            "2026-01-02T03:04:05.678Z ERROR vesk_ide_lib::config: bad: y\n");
  EXPECT_EQ(format_line(Level::Info, "t", "", system_clock::time_point{milliseconds{7}}),
            "1970-01-01T00:00:00.007Z INFO  t: \n");
}

TEST_F(FileLog, RotatesOnlyAFileLargerThanFiveMebibytes) {
  const fs::path log = home_ / "logs" / "vesk.log";
  const fs::path rotated = home_ / "logs" / "vesk.1.log";
  struct Case {
    std::uintmax_t size;
    bool rotates;
  };
  for (const Case c : {Case{kRotateAboveBytes, false}, Case{kRotateAboveBytes + 1, true}}) {
    SCOPED_TRACE(c.size);
    fs::remove_all(home_ / "logs");
    write_bytes(rotated, 3, 'o');  // an older rotation, replaced by a newer one
    write_bytes(log, c.size, 'a');
    open_log_file(home_)->write(Level::Info, "vesk_ide_lib", "next");
    if (c.rotates) {
      EXPECT_EQ(fs::file_size(rotated), c.size);
      EXPECT_EQ(read(log).substr(25), "INFO  vesk_ide_lib: next\n");
    } else {
      EXPECT_EQ(fs::file_size(rotated), 3u);
      EXPECT_EQ(fs::file_size(log), c.size + 50);
    }
  }
}

TEST_F(FileLog, CreatesTheFolderAndAppendsAcrossOpenings) {
  open_log_file(home_ / "home")->write(Level::Error, "a", "one");
  open_log_file(home_ / "home")->write(Level::Warn, "b", "two");
  const std::string text = read(home_ / "home" / "logs" / "vesk.log");
  EXPECT_NE(text.find("ERROR a: one\n"), std::string::npos);
  EXPECT_NE(text.find("WARN  b: two\n"), std::string::npos);
  // What the log creates is private to the user: a missing home too.
  for (const auto& [path, mode] : {std::pair{home_ / "home", 0700u}, {home_ / "home" / "logs", 0700u},
                                   {home_ / "home" / "logs" / "vesk.log", 0600u}}) {
    EXPECT_EQ(static_cast<unsigned>(fs::status(path).permissions()), mode) << path;
  }
}

TEST_F(FileLog, AHomeThatIsAFileCannotHoldTheLog) {
  std::ofstream(home_ / "file") << "x";
  try {
    open_log_file(home_ / "file");
    FAIL() << "opened a log under a file";
  } catch (const LogError& e) {
    EXPECT_EQ(e.kind(), LogError::Kind::CreateFolder);
    EXPECT_STREQ(e.what(), "Not a directory");  // the system's own words, nothing around them
  }
}

TEST_F(FileLog, EightWritersNeverInterleaveInsideALine) {
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  {
    auto logger = open_log_file(home_);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        const std::string target = "vesk_ide_lib::writer" + std::to_string(t);
        for (int i = 0; i < kLines; ++i) {
          const Level level = i % 3 == 0 ? Level::Error : i % 3 == 1 ? Level::Warn : Level::Info;
          logger->write(level, target, "line " + std::to_string(i) + std::string(i % 97, '.'));
          logger->write(Level::Debug, target, "never written");
        }
      });
    }
    for (auto& w : writers) w.join();
  }
  const std::regex shape(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (ERROR|WARN |INFO ) vesk_ide_lib::writer(\d): line (\d+)\.*)");
  std::istringstream lines(read(home_ / "logs" / "vesk.log"));
  std::map<int, int> next_line;
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    const int writer = std::stoi(m[2]);
    const int index = std::stoi(m[3]);
    EXPECT_EQ(index, next_line[writer]++);  // each writer's lines arrive whole and in order
    EXPECT_EQ(line.size() - line.find_last_not_of('.') - 1, static_cast<size_t>(index % 97));
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(FileLog, InstalledLoggerKeepsInfoAndAboveOnly) {
  init_logging(home_);
  set_max_level(Level::Trace);  // raising the facade's level never lets Debug reach the file
  debug("vesk_ide_lib", "hidden");
  write(Level::Trace, "vesk_ide_lib", "hidden");
  info("vesk_ide_lib", "shown");
  init_logging(home_ / "second");  // a second logger is dropped
  warn("vesk_ide_lib", "also shown");
  const std::string text = read(home_ / "logs" / "vesk.log");
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find("INFO  vesk_ide_lib: shown\n"), std::string::npos);
  EXPECT_NE(text.find("WARN  vesk_ide_lib: also shown\n"), std::string::npos);
}

}  // namespace
}  // namespace vesk::desktop::log
