#include "desktop/app/program_entry.hpp"

#include "desktop/app/run_modes.hpp"

extern "C" __attribute__((visibility("default"))) int vesk_ide_run(int argc, char** argv) {
  return vesk::desktop::app::run(argc, argv);
}
