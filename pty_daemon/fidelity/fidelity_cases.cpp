// Records the output of real programs on a pseudo-terminal and prints, as JSON lines, what the
// daemon's scrollback makes of it under several byte caps and read splits: the dropped text, the
// replay prefix and the kept text. check_snapshots.mjs compares them in a headless terminal.
//
//   vesk_pty_fidelity_cases > cases.jsonl
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "pty_daemon/pty_process.hpp"
#include "pty_daemon/scrollback_buffer.hpp"
#include "pty_daemon/utf8_stream_decoder.hpp"

namespace vesk::pty_daemon {
namespace {
namespace json = vesk::core::json;

struct FidelityCase {
  std::string name;
  uint16_t cols = 0;
  uint16_t rows = 0;
  std::string dropped;  // text before the cut (what the replay prefix stands for)
  std::string prefix;   // the replay prefix
  std::string kept;     // text after the cut
};
VESK_JSON_RECORD(FidelityCase, .module("pty_daemon::fidelity")
    .fields(VESK_FIELD(name), VESK_FIELD(cols), VESK_FIELD(rows), VESK_FIELD(dropped),
            VESK_FIELD(prefix), VESK_FIELD(kept)))

constexpr uint16_t kCols = 80;
constexpr uint16_t kRows = 24;

struct Program {
  const char* name;
  const char* script;  // run by sh in the corpus folder
};

// Line output with colours, hyperlinks and multi-byte text, and full-screen output.
const Program kCorpus[] = {
    {"ls-colours-links", "ls --color=always --hyperlink=always -l /usr/bin | head -300"},
    {"git-log-graph", "git --no-pager log --graph --color=always --decorate=short --stat"},
    {"git-diff-words", "git --no-pager diff --color=always --word-diff=color HEAD~30"},
    {"grep-colours",
     "grep --color=always -n -i -E 'the|and|licen[cs]e' /usr/share/common-licenses/GPL-3"},
    {"utf8-text",
     "perl -CS -e 'for $i (1..300) { print \"$i: h\\x{e9}llo w\\x{f6}rld \\x{2014} "
     "\\x{65e5}\\x{672c}\\x{8a9e} \\x{1f642} \", \"\\x{e9}\" x ($i % 37), \"\\n\" }'"},
    {"styles-modes-cursor", "perl ./styles.pl"},
    {"tmux-full-screen",
     "tmux -f /dev/null -S ./tmux.sock new-session -x 80 -y 24 "
     "'ls --color=always /usr/lib | head -80; perl ./styles.pl | head -40; sleep 0.3'"},
};

// Cycles through attributes, colours, underline styles and colours, hyperlinks, private modes
// and cursor styles, so that cuts land in many different states.
const char* kStylesScript = R"PERL(
$| = 1;
binmode STDOUT, ":utf8";
my @sgr = ("1", "2", "3", "4", "4:3", "5", "7", "8", "9", "53", "21", "38;5;196", "48;5;21",
           "38;2;10;200;30", "48:2::1:2:3", "58;5;9", "58:2::200:100:50", "91", "104", "22",
           "23", "24", "25", "27", "28", "29", "55", "59", "39", "49", "0", "");
my @modes = ("?1h", "?1l", "?2004h", "?2004l", "?1000h", "?1006h", "?1000l", "?25l", "?25h",
             "?7l", "?7h", "?1004h", "?1004l", "?6h", "?6l", "?45h", "?45l");
for my $i (0 .. 420) {
  my $s = $sgr[$i % @sgr];
  print "\e[${s}m" . "line $i \x{e9}t\x{e9} \x{1f600} ";
  print "\e]8;id=l$i;https://example.com/$i\e\\link$i\e]8;;\e\\ " if $i % 7 == 0;
  print "\e]8;;https://open.example/$i\a" if $i % 11 == 3;
  print "\e]8;;\a" if $i % 11 == 8;
  print "\e[" . $modes[$i % @modes] if $i % 3 == 0;
  print "\e[" . ($i % 7) . " q" if $i % 5 == 0;
  print "\e]0;title $i\a" if $i % 9 == 0;
  print "\e(B" if $i % 13 == 0;
  print "tail\r\n";
}
print "\e[0m\e[?25h\e[?7h\e[?6l\e[0 q";
)PERL";

void run(const std::string& command, const std::filesystem::path& cwd) {
  const std::string full = "cd '" + cwd.string() + "' && " + command;
  if (std::system(full.c_str()) != 0) {
    std::fprintf(stderr, "corpus set-up failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// A repository with commits whose messages and files hold multi-byte text.
void make_repository(const std::filesystem::path& dir) {
  run("git init -q -b main . && git config user.email t@example.com && git config user.name Tester",
      dir);
  run("for i in $(seq 1 40); do "
      "printf 'line %s: caf\\303\\251 na\\303\\257ve \\346\\227\\245\\346\\234\\254 %s\\n' $i "
      "$(seq -s ' ' 1 $((i % 9))) >> notes.txt; "
      "printf 'v%s\\n' $i > file$((i % 5)).txt; git add -A; "
      "git commit -q -m \"change $i: \\303\\251t\\303\\251 \\360\\237\\231\\202\"; done",
      dir);
}

// Runs `script` on a pseudo-terminal and gives everything it printed, read in pieces of random
// sizes.
std::string record(const Program& program, const std::filesystem::path& cwd, std::mt19937& rng) {
  SessionCommand command = SessionCommand::with_current_environment();
  command.program = "sh";
  command.args = {"-c", program.script};
  command.cwd = cwd.string();
  command.set_env("TERM", "xterm-256color");
  command.set_env("LC_ALL", "C.UTF-8");
  command.remove_env("TMUX");
  PtyChild child = spawn_pty_child(command, kCols, kRows);
  std::string output;
  std::vector<char> buffer(16384);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{child.master.get(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const size_t want = 1 + rng() % buffer.size();
    const ssize_t n = ::read(child.master.get(), buffer.data(), want);
    if (n <= 0) break;
    output.append(buffer.data(), static_cast<size_t>(n));
  }
  ::kill(child.pid, SIGKILL);
  int status;
  ::waitpid(child.pid, &status, 0);
  return output;
}

// Pushes the output through the decoder and a scrollback of `cap` bytes in random pieces.
FidelityCase make_case(const std::string& name, const std::string& raw, uint64_t cap,
                       std::mt19937& rng) {
  ScrollbackBuffer buffer(cap);
  Utf8StreamDecoder decoder;
  std::string full;
  for (size_t at = 0; at < raw.size();) {
    const size_t len = std::min<size_t>(raw.size() - at, 1 + rng() % 97);
    std::string text = decode_utf8_stream(decoder, std::string_view(raw).substr(at, len));
    at += len;
    if (text.empty()) continue;
    full += text;
    scrollback_push(buffer, std::move(text));
  }
  const SnapshotParts parts = snapshot_parts(buffer);
  const std::string kept = scrollback_text_from(buffer, parts.chunk, parts.offset);
  FidelityCase c;
  c.name = name + " cap " + std::to_string(cap);
  c.cols = kCols;
  c.rows = kRows;
  c.dropped = full.substr(0, full.size() - kept.size());
  c.prefix = parts.prefix;
  c.kept = kept;
  return c;
}

}  // namespace
}  // namespace vesk::pty_daemon

int main() {
  using namespace vesk::pty_daemon;
  char pattern[] = "/tmp/vesk-fidelity-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  std::mt19937 rng(424242);
  {
    std::FILE* styles = std::fopen((dir / "styles.pl").c_str(), "w");
    std::fputs(kStylesScript, styles);
    std::fclose(styles);
  }
  make_repository(dir);
  for (const Program& program : kCorpus) {
    const auto started = std::chrono::steady_clock::now();
    const std::string raw = record(program, dir, rng);
    std::fprintf(stderr, "%s: %zu bytes in %lld ms\n", program.name, raw.size(),
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started).count()));
    if (raw.size() < 1000) {
      std::fprintf(stderr, "%s printed only %zu bytes\n", program.name, raw.size());
      std::filesystem::remove_all(dir);
      return 1;
    }
    for (uint64_t cap : {uint64_t{1} << 40, uint64_t{20000}, uint64_t{4096}, uint64_t{1000},
                         uint64_t{300}, uint64_t{64}}) {
      for (int split = 0; split < 2; ++split) {
        std::puts(vesk::core::json::to_string(make_case(program.name, raw, cap, rng)).c_str());
      }
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
