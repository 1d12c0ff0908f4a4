// Prints the front end's TypeScript bindings: the named types, one typed function per command of
// the command table, and the events of the event registry.
#include <iostream>

#include "desktop/app/commands.hpp"
#include "desktop/ipc/catalogue.hpp"

int main() {
  const auto table = vesk::desktop::app::build_command_table();
  vesk::desktop::ipc::EventRegistry events;
  vesk::desktop::app::declare_events(events);
  std::cout << vesk::desktop::ipc::render_bindings(table, events);
  return std::cout.flush() ? 0 : 1;
}
