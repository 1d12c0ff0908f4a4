// Writes the front end's TypeScript bindings (the commands of the command table and the events of
// the event registry), or checks that a file holds them unchanged.
//
//   vesk_ide_bindings OUT.ts            write
//   vesk_ide_bindings --check FILE.ts   exit 1 when FILE.ts differs from what would be written
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "desktop/app/startup.hpp"
#include "desktop/ipc/catalogue.hpp"

namespace {

std::string render() {
  const auto table = vesk::desktop::app::build_command_table();
  vesk::desktop::ipc::EventRegistry events;
  vesk::desktop::app::declare_events(events);
  return vesk::desktop::ipc::render_bindings(table, events);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string usage = "usage: vesk_ide_bindings [--check] FILE.ts\n";
  if (argc == 3 && std::string(argv[1]) == "--check") {
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream current;
    current << in.rdbuf();
    if (in && current.str() == render()) return 0;
    std::cerr << argv[2] << " is not what the command table and event registry generate; "
              << "regenerate it with `cmake --build build --target update_bindings`.\n";
    return 1;
  }
  if (argc != 2) {
    std::cerr << usage;
    return 2;
  }
  const std::string path = argv[1];
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << render();
    if (!out.flush()) {
      std::cerr << "could not write " << temporary << "\n";
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::cerr << "could not replace " << path << "\n";
    return 1;
  }
  return 0;
}
