// vesk-server: the program the desktop starts on a remote host over SSH.
#include <string_view>
#include <vector>

#include "server/server_main.hpp"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  return vesk::server::server_main(args);
}
