// The loopback sshd as a program, for tests outside C++ (the browser tests): starts it, prints one
// JSON line {"port":N,"clientConfig":"…","wrapperDir":"…"} and keeps it running until its standard
// input ends or it is asked to stop (SIGTERM, SIGINT), then stops the sshd and removes its folder.
//
//   vesk_loopback_sshd [--login-env NAME=VALUE]... [--client-blocks FILE]
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "testing/loopback_sshd.hpp"
#include "testing/temp_dir.hpp"

namespace {

// Ends the wait on standard input, so that the sshd is stopped on the way out.
void stop(int) {
  ::close(STDIN_FILENO);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGTERM, stop);
  ::signal(SIGINT, stop);
  vesk::testing::LoopbackSshdOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--login-env" && i + 1 < argc) {
      const std::string pair = argv[++i];
      const size_t equals = pair.find('=');
      if (equals == std::string::npos) {
        std::cerr << "--login-env takes NAME=VALUE\n";
        return 2;
      }
      options.login_environment.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    } else if (arg == "--client-blocks" && i + 1 < argc) {
      options.client_host_blocks = vesk::testing::read_file(argv[++i]);
    } else {
      std::cerr << "usage: vesk_loopback_sshd [--login-env NAME=VALUE]... [--client-blocks FILE]\n";
      return 2;
    }
  }
  std::string why;
  auto sshd = vesk::testing::LoopbackSshd::start(&why, options);
  if (!sshd) {
    std::cerr << why << "\n";
    return 1;
  }
  vesk::core::json::Object line{{"port", static_cast<unsigned>(sshd->port())},
                                {"clientConfig", sshd->client_config().native()},
                                {"wrapperDir", sshd->wrapper_dir().native()}};
  std::cout << vesk::core::json::to_string(vesk::core::json::Value(std::move(line))) << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}
