// Throughput of a terminal session through the daemon, against the same output read straight
// from a raw pseudo-terminal and against tmux, measured in the same run; then the daemon's
// resident memory with 50 idle sessions.
//
//   bench_pty [MiB] [rounds]        (32 MiB, 100 rounds by default)
//
// Many short rounds, interleaved: on a virtual machine the terminal's speed changes from one
// round to the next as the kernel places its own work, whichever side reads it: its reader is
// woken for every few hundred bytes, or hardly waits at all and reads three times as fast, or
// something between. The fastest round of each side shows what the daemon adds once the
// terminal runs fast. The daemon's rounds run the fast way less often than the raw side's (in
// one afternoon's runs about one in ten against one in four), so that in some hours 25 rounds
// held none for the daemon; 100 rounds hold some for both. Each round prints how often each
// side's reading thread waited a MiB (voluntary context switches: the pump's count also holds its
// waits for the output lock), and the summary counts the rounds where it waited at most 64 times.
//
// A third side reads the raw terminal the same way and decodes what it reads as the pump must:
// each read is decoded as UTF-8 into a pending text, which is handed on at 16 KiB. The raw
// reader's fastest rounds belong to a reader that throws its bytes away; against the decoding
// reader the summary shows what the daemon adds beyond the work any reader of text does.
//
// Each round prints every side with the load average beside it, and the CPU per MiB of the
// daemon's threads and of this client's (user and system time, and the times each waited), so
// that the spread and where the time goes show.
//
// Where the machine has three CPUs or more, every side runs with the same placement: the program
// on a CPU of its own, the thread that reads its terminal (the raw readers, the daemon's pump) on
// another, everything else on the rest. Left to the scheduler, a reader that shares a CPU with the
// program or with the kernel's terminal work runs at a third of the speed from one round to the
// next, whichever side it is, and the spread hides the daemon's own cost.
//
// Every run starts the same command: this program in its emitter mode, which waits for one line
// on its terminal and then prints the coloured text. The time runs from that line until all the
// output has been consumed (read to the end, delivered to the attached client, or processed by
// tmux, which then signals completion).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/proc_status.hpp"
#include "bench/thread_cpu.hpp"
#include "pty_daemon/client.hpp"
#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/desktop_calls.hpp"
#include "pty_daemon/pty_process.hpp"
#include "pty_daemon/run_daemon.hpp"
#include "pty_daemon/session.hpp"
#include "pty_daemon/utf8_stream_decoder.hpp"

extern char** environ;

namespace vesk::pty_daemon {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBlock = 65536;

// The CPUs of each role; all empty where the machine has fewer than three.
struct Placement {
  cpu_set_t program{}, reader{}, rest{};
  int program_cpu = -1, reader_cpu = -1;
  bool pinned() const { return program_cpu >= 0; }
};

Placement choose_placement() {
  Placement placement;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 3) {
    return placement;
  }
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  placement.program_cpu = cpus.back();
  placement.reader_cpu = cpus[cpus.size() - 2];
  CPU_ZERO(&placement.program);
  CPU_ZERO(&placement.reader);
  CPU_SET(placement.program_cpu, &placement.program);
  CPU_SET(placement.reader_cpu, &placement.reader);
  placement.rest = allowed;
  CPU_CLR(placement.program_cpu, &placement.rest);
  CPU_CLR(placement.reader_cpu, &placement.rest);
  return placement;
}

// Puts thread or process `tid` (0: the calling thread) on `cpus`.
void place(pid_t tid, const cpu_set_t& cpus) {
  (void)::sched_setaffinity(tid, sizeof cpus, &cpus);
}

// The id of the thread of `pid` named `name`, waiting for it to appear; -1 after 5 seconds.
pid_t thread_named(pid_t pid, const std::string& name) {
  for (int tries = 0; tries < 1000; ++tries) {
    for (const auto& [tid, thread] : bench::read_thread_cpu(pid)) {
      if (thread.name == name) return std::stoi(tid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

// 64 KiB of coloured log lines, about 110 bytes each with five colour changes (256 colours,
// true colour, bold) and some multi-byte text, like test runners and compilers print.
std::string coloured_block() {
  static const char* const words[] = {"request", "worker", "café",   "build", "naïve",
                                      "→ done",  "cache",  "résumé", "index", "日本"};
  std::string block;
  for (int line = 0; block.size() < kBlock - 200; ++line) {
    const int n = (line * 37) % 256;
    block += "\x1b[2m12:" + std::to_string(10 + line % 50) + ":" + std::to_string(10 + line % 49) +
             "\x1b[0m \x1b[1;38;5;" + std::to_string(n) + "mINFO\x1b[0m ";
    for (int word = 0; word < 8; ++word) {
      block += words[(line + word * 3) % 10];
      block += ' ';
    }
    block += "\x1b[38;2;" + std::to_string(n) + ";180;" + std::to_string(255 - n) + "m" +
             std::to_string(line * 7919 % 100000) + " ms\x1b[0m ok\n";
  }
  block.append(kBlock - 1 - block.size(), '.');
  block += "\n";
  return block;
}

// The emitter: on `cpu` when one is given, waits for a line, then prints `mib` MiB of coloured
// text.
int emit(size_t mib, int cpu) {
  if (cpu >= 0) {
    cpu_set_t own;
    CPU_ZERO(&own);
    CPU_SET(cpu, &own);
    place(0, own);
  }
  std::string go;
  char c;
  while (::read(0, &c, 1) == 1 && c != '\n') go += c;
  const std::string block = coloured_block();
  for (size_t i = 0; i < mib * (1048576 / kBlock); ++i) {
    for (std::string_view rest = block; !rest.empty();) {
      const ssize_t n = ::write(1, rest.data(), rest.size());
      if (n <= 0) return 1;
      rest.remove_prefix(static_cast<size_t>(n));
    }
  }
  return 0;
}

std::string self_path() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// This thread's user and system seconds and the times it waited (voluntary context switches).
struct OwnCpu {
  double user = 0, system = 0;
  uint64_t waits = 0;
};
OwnCpu thread_cpu() {
  rusage use{};
  ::getrusage(RUSAGE_THREAD, &use);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {seconds(use.ru_utime), seconds(use.ru_stime), static_cast<uint64_t>(use.ru_nvcsw)};
}

// A round ran the terminal's fast way when its reading thread waited at most this often a MiB.
constexpr double kFastWaitsPerMiB = 64;

// Straight from the pseudo-terminal, to the end of the output; `cpu` is the reading thread's
// user and system time and its waits. With `decode`, each read is decoded into a pending text
// that is handed on (here, let go) once it holds 16 KiB, as the pump does.
double run_raw(const Placement& placement, size_t mib, bool decode, size_t& bytes, OwnCpu& cpu) {
  if (placement.pinned()) place(0, placement.reader);
  SessionCommand command = SessionCommand::with_current_environment();
  command.program = self_path();
  command.args = {"--emit", std::to_string(mib), std::to_string(placement.program_cpu)};
  command.cwd = "/tmp";
  command.set_env("TERM", "xterm-256color");
  PtyChild child = spawn_pty_child(command, 80, 24);
  // Reads as large as the pump's, so that every side makes as many reads for the same output.
  std::vector<char> buffer(kReadSize);
  const auto start = Clock::now();
  (void)!::write(child.master.get(), "go\r", 3);
  bytes = 0;
  Utf8StreamDecoder decoder;
  std::string pending;
  const auto cpu_start = thread_cpu();
  for (;;) {
    const ssize_t n = ::read(child.master.get(), buffer.data(), buffer.size());
    if (n <= 0) break;
    bytes += static_cast<size_t>(n);
    if (!decode) continue;
    decode_utf8_stream(decoder, std::string_view(buffer.data(), static_cast<size_t>(n)), pending);
    if (pending.size() >= kFlushAtBytes) std::string().swap(pending);
  }
  const double took = seconds_since(start);
  const auto cpu_end = thread_cpu();
  cpu = {cpu_end.user - cpu_start.user, cpu_end.system - cpu_start.system,
         cpu_end.waits - cpu_start.waits};
  int status;
  ::waitpid(child.pid, &status, 0);
  if (placement.pinned()) place(0, placement.rest);
  return took;
}

pid_t spawn(const std::vector<std::string>& args, bool quiet = false) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "could not start %s\n", args[0].c_str());
    std::exit(1);
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Daemon {
  std::filesystem::path folder;
  pid_t pid;
};

Daemon start_daemon(const std::filesystem::path& folder) {
  Daemon daemon{folder, spawn({self_path(), "--pty-daemon", folder.string()})};
  while (!std::filesystem::exists(folder / kAddressFile)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return daemon;
}

void stop_daemon(Daemon& daemon) {
  DaemonClient control = connect_daemon_client(daemon.folder);
  write_request_line(control.link, request::Shutdown{});
  wait_for(daemon.pid);
}

std::string create(DaemonClient& control, const request::Create& create) {
  write_request_line(control.link, create);
  for (;;) {
    Message reply;
    if (control.messages.recv_for(std::chrono::seconds(10), reply) != RecvStatus::Item) break;
    if (const auto* created = std::get_if<message::Created>(&reply)) return created->id;
    if (const auto* error = error_text(reply)) {
      std::fprintf(stderr, "create failed: %s\n", error->c_str());
      std::exit(1);
    }
  }
  std::fprintf(stderr, "the daemon did not answer the create\n");
  std::exit(1);
}

// The threads' CPU per MiB of `mib` MiB, most first: user + system ms and the waits.
void print_threads(const char* side, const std::vector<bench::ThreadCpu>& threads, double mib) {
  std::printf("  %s threads, cpu ms per MiB (user+system, waits):", side);
  for (const bench::ThreadCpu& thread : threads) {
    if (thread.total() <= 0 && thread.waits == 0) continue;
    std::printf(" %s %.2f+%.2f (%llu)", thread.name.c_str(), thread.user * 1000 / mib,
                thread.system * 1000 / mib, static_cast<unsigned long long>(thread.waits));
  }
  std::printf("\n");
}

// Through a daemon session to a client attached the way the desktop attaches, until the client
// has every byte that the raw run read; none when the client could not keep up: the daemon cut it
// off (it attaches again), or its backlog was dropped for a fresh screen; the round then does not
// measure one stream, and says which it was. The daemon's threads and this process's are watched
// from the typed line on.
std::optional<double> run_daemon(const Daemon& daemon, const Placement& placement, size_t mib,
                                 size_t expected_bytes,
                                 std::vector<bench::ThreadCpu>& daemon_threads,
                                 std::vector<bench::ThreadCpu>& client_threads) {
  DaemonClient control = connect_daemon_client(daemon.folder);
  request::Create request;
  request.cwd = "/tmp";
  request.program = self_path();
  request.args = {"--emit", std::to_string(mib), std::to_string(placement.program_cpu)};
  request.cols = 80;
  request.rows = 24;
  const std::string id = create(control, request);
  if (placement.pinned()) {
    const pid_t pump = thread_named(daemon.pid, "pty-pump");
    if (pump < 0) {
      std::fprintf(stderr, "the daemon's session has no pty-pump thread\n");
      return std::nullopt;
    }
    place(pump, placement.reader);
  }
  DaemonAttachment attached = attach_daemon_session(daemon.folder, id, 80, 24);
  bench::ThreadSampler daemon_sampler(daemon.pid);
  bench::ThreadSampler client_sampler(::getpid());
  const auto start = Clock::now();
  attached.writer->send(request::Write{id, "go\r"});
  size_t bytes = 0;
  OutputChunk chunk;
  while (bytes < expected_bytes) {
    if (attached.output.recv_for(std::chrono::seconds(30), chunk) != RecvStatus::Item) {
      std::fprintf(stderr, "the attached client got nothing for 30 s after %zu of %zu bytes\n",
                   bytes, expected_bytes);
      return std::nullopt;
    }
    if (chunk.kind == ChunkKind::Resumed) {
      // The output went on through a new link.
      std::fprintf(stderr,
                   "the daemon cut the attached client off as fallen behind after %zu of %zu "
                   "bytes\n",
                   bytes, expected_bytes);
      return std::nullopt;
    }
    if (chunk.kind == ChunkKind::Screen) {
      std::fprintf(stderr,
                   "the attached client's backlog passed %zu MiB and was dropped for a fresh "
                   "screen after %zu of %zu bytes\n",
                   kAttachedOutputLimit >> 20, bytes, expected_bytes);
      return std::nullopt;
    }
    bytes += chunk.data.size();
  }
  const double took = seconds_since(start);
  daemon_threads = daemon_sampler.stop();
  client_threads = client_sampler.stop();
  return took;
}

// tmux processing the same output in a detached session, until the command signals completion.
double run_tmux(const std::filesystem::path& dir, size_t mib) {
  const std::string socket = (dir / "tmux.sock").string();
  const std::string command = "'" + self_path() + "' --emit " + std::to_string(mib) +
                              "; tmux -S '" + socket + "' wait-for -S bench-done";
  const auto start = Clock::now();
  const pid_t waiter_ready = spawn({"tmux", "-f", "/dev/null", "-S", socket, "new-session", "-d",
                                    "-s", "bench", "-x", "80", "-y", "24", command});
  if (wait_for(waiter_ready) != 0) {
    std::fprintf(stderr, "tmux could not start\n");
    std::exit(1);
  }
  const pid_t waiter = spawn({"tmux", "-S", socket, "wait-for", "bench-done"});
  wait_for(spawn({"tmux", "-S", socket, "send-keys", "-t", "bench", "go", "Enter"}));
  wait_for(waiter);
  const double took = seconds_since(start);
  // The server ends with its only session; this only cleans up after a failure.
  wait_for(spawn({"tmux", "-S", socket, "kill-server"}, true));
  return took;
}

long idle_sessions_rss(const std::filesystem::path& folder, int count) {
  Daemon daemon = start_daemon(folder);
  DaemonClient control = connect_daemon_client(folder);
  for (int i = 0; i < count; ++i) {
    request::Create request;
    request.cwd = "/tmp";
    request.program = "sh";
    request.cols = 80;
    request.rows = 24;
    create(control, request);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long rss = bench::rss_kib(daemon.pid);
  stop_daemon(daemon);
  return rss;
}

}  // namespace
}  // namespace vesk::pty_daemon

int main(int argc, char** argv) {
  using namespace vesk::pty_daemon;
  namespace bench = vesk::bench;
  if (argc >= 3 && std::strcmp(argv[1], "--emit") == 0) {
    return emit(std::stoul(argv[2]), argc >= 4 ? std::stoi(argv[3]) : -1);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--pty-daemon") == 0) {
    std::vector<std::string_view> args(argv + 2, argv + argc);
    std::_Exit(run_pty_daemon_mode(args));
  }
  const size_t mib = argc >= 2 ? std::stoul(argv[1]) : 32;
  const int rounds = std::max(1, argc >= 3 ? std::stoi(argv[2]) : 100);
  char pattern[] = "/tmp/vesk-bench-pty-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path dir = pattern;

  // A few rounds, interleaved, so that a busy machine disturbs every side alike; each is printed,
  // and the summary compares the fastest of each side. The two raw sides take turns going first.
  const double load_before = bench::load_average();
  size_t bytes = 0;
  std::vector<double> raws, decodeds, ours;
  double tmux = 1e9;
  // The daemon and this process's threads start on the rest; each side moves its reader.
  const Placement placement = choose_placement();
  if (placement.pinned()) place(0, placement.rest);
  int raw_fast = 0, decoded_fast = 0, daemon_fast = 0;
  for (int round = 0; round < rounds; ++round) {
    const double load = bench::load_average();
    OwnCpu raw_cpu, decoded_cpu;
    size_t decoded_bytes = 0;
    const auto decoded_run = [&] {
      decodeds.push_back(run_raw(placement, mib, true, decoded_bytes, decoded_cpu));
    };
    if (round % 2 == 1) decoded_run();
    raws.push_back(run_raw(placement, mib, false, bytes, raw_cpu));
    if (round % 2 == 0) decoded_run();
    if (decoded_bytes != bytes) {
      std::filesystem::remove_all(dir);
      std::fprintf(stderr, "round %d: the decoding reader read %zu bytes, the raw reader %zu\n",
                   round + 1, decoded_bytes, bytes);
      return 1;
    }
    const double mb = static_cast<double>(bytes) / 1048576.0;
    // A daemon with no session ends after 2 seconds: each round starts its own.
    Daemon daemon = start_daemon(dir / "daemon");
    std::vector<bench::ThreadCpu> daemon_threads, client_threads;
    const auto took = run_daemon(daemon, placement, mib, bytes, daemon_threads, client_threads);
    stop_daemon(daemon);
    if (!took) {
      std::filesystem::remove_all(dir);
      std::fprintf(stderr, "round %d: the attached client did not keep up with the daemon\n",
                   round + 1);
      return 1;
    }
    ours.push_back(*took);
    const double raw_waits = static_cast<double>(raw_cpu.waits) / mb;
    const double decoded_waits = static_cast<double>(decoded_cpu.waits) / mb;
    double pump_waits = 1e9;
    for (const bench::ThreadCpu& thread : daemon_threads) {
      if (thread.name == "pty-pump") pump_waits = static_cast<double>(thread.waits) / mb;
    }
    raw_fast += raw_waits <= kFastWaitsPerMiB;
    decoded_fast += decoded_waits <= kFastWaitsPerMiB;
    daemon_fast += pump_waits <= kFastWaitsPerMiB;
    std::printf(
        "round %d (load %.1f): raw pty %.3f s (%.0f MiB/s), decoded %.3f s (%.0f MiB/s), daemon "
        "%.3f s (%.0f MiB/s); reader waits a MiB: raw %.0f, decoded %.0f, pump %.0f\n",
        round + 1, load, raws.back(), mb / raws.back(), decodeds.back(), mb / decodeds.back(),
        *took, mb / *took, raw_waits, decoded_waits, pump_waits);
    for (const auto& [side, use] : {std::pair{"raw", raw_cpu}, std::pair{"decoded", decoded_cpu}}) {
      std::printf("  %s reader, cpu ms per MiB (user+system, waits): %.2f+%.2f (%llu)\n", side,
                  use.user * 1000 / mb, use.system * 1000 / mb,
                  static_cast<unsigned long long>(use.waits));
    }
    print_threads("daemon", daemon_threads, mb);
    print_threads("client", client_threads, mb);
    std::fflush(stdout);
  }
  for (int round = 0; round < 2; ++round) tmux = std::min(tmux, run_tmux(dir, mib));
  const long idle_rss = idle_sessions_rss(dir / "idle", 50);
  std::filesystem::remove_all(dir);

  const double raw = *std::min_element(raws.begin(), raws.end());
  const double decoded = *std::min_element(decodeds.begin(), decodeds.end());
  const double best = *std::min_element(ours.begin(), ours.end());
  const double worst = *std::max_element(ours.begin(), ours.end());
  const double mb = static_cast<double>(bytes) / 1048576.0;
  std::printf(
      "output: %.1f MiB of coloured text, %d rounds (tmux: best of 2); load %.1f, then %.1f\n", mb,
      rounds, load_before, bench::load_average());
  std::printf(
      "rounds whose reader waited at most %.0f times a MiB: raw %d, decoded %d, daemon %d\n",
      kFastWaitsPerMiB, raw_fast, decoded_fast, daemon_fast);
  if (placement.pinned()) {
    std::printf(
        "placement: the program on CPU %d, the raw readers and the daemon's pump on CPU %d\n",
        placement.program_cpu, placement.reader_cpu);
  } else {
    std::printf("placement: left to the scheduler (fewer than three CPUs)\n");
  }
  std::printf("raw pty: %.3f s (%.0f MiB/s) fastest, %.3f s slowest\n", raw, mb / raw,
              *std::max_element(raws.begin(), raws.end()));
  std::printf("decoded: %.3f s (%.0f MiB/s) fastest, %.3f s slowest\n", decoded, mb / decoded,
              *std::max_element(decodeds.begin(), decodeds.end()));
  std::printf("daemon:  %.3f s (%.0f MiB/s) fastest, %.3f s slowest\n", best, mb / best, worst);
  std::printf("tmux:    %.3f s (%.0f MiB/s)\n", tmux, mb / tmux);
  std::printf("daemon resident memory with 50 idle sessions: %.1f MiB\n", idle_rss / 1024.0);
  std::printf("ratio raw_pty: %.3f\n", best / raw);
  std::printf("ratio raw_pty_slowest_daemon: %.3f\n", worst / raw);
  std::printf("ratio raw_pty_decoded: %.3f\n", best / decoded);
  std::printf("ratio tmux: %.3f\n", best / tmux);
  return 0;
}
