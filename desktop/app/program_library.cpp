#include "desktop/app/program_library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "desktop/app/program_entry.hpp"
#include "desktop/app/run_modes.hpp"
#include "pty_daemon/daemon_launch.hpp"

namespace vesk::desktop::app {
namespace {

int fail(const std::string& text) {
  const std::string line = "vesk: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return kFatalExitCode;
}

}  // namespace

int run_program_library(int argc, char** argv) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("could not find the program's own file: " + error.message());
  // Only the file name may carry " (deleted)" after an update: the folder is the one it ran from.
  const std::filesystem::path library = self.parent_path() / pty_daemon::kProgramLibraryName;
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return fail(std::string("could not load the program: ") + ::dlerror());
  auto entry = reinterpret_cast<ProgramEntry>(::dlsym(handle, kProgramEntrySymbol));
  if (entry == nullptr) {
    return fail("could not load the program: " + library.string() + " has no entry " +
                kProgramEntrySymbol);
  }
  return entry(argc, argv);
}

}  // namespace vesk::desktop::app
