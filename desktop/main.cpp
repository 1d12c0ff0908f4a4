#include "desktop/app/run_modes.hpp"

int main(int argc, char** argv) {
  return vesk::desktop::app::run(argc, argv);
}
