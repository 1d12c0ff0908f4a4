// Writes the front end's TypeScript bindings into the folder named by its one argument: the
// runtime, the named types with one typed function per command of the command table, and the
// events of the event registry.
#include <exception>
#include <filesystem>
#include <iostream>

#include "core/fs/atomic_write.hpp"
#include "desktop/app/commands.hpp"
#include "desktop/ipc/catalogue.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " OUTPUT_FOLDER\n";
    return 2;
  }
  try {
    const auto table = vesk::desktop::app::build_command_table();
    vesk::desktop::ipc::EventRegistry events;
    vesk::desktop::app::declare_events(events);
    const std::filesystem::path folder = argv[1];
    for (const auto& file : vesk::desktop::ipc::render_bindings(table, events)) {
      vesk::core::fs::write_file_atomically(folder / file.name, file.text);
    }
  } catch (const std::exception& e) {
    std::cerr << argv[0] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
