// Process-wide logging facade: records with a level, a target (the module path of the writer) and
// a message go to the one installed logger. Before a logger is installed, records go nowhere.
#pragma once

#include <memory>
#include <string_view>

namespace vesk::desktop::log {

// Most severe first; a record passes when its level is at most the maximum level.
enum class Level { Error = 1, Warn, Info, Debug, Trace };

std::string_view level_name(Level level);

class Logger {
 public:
  virtual ~Logger() = default;
  virtual bool enabled(Level level) const = 0;
  virtual void write(Level level, std::string_view target, std::string_view message) = 0;
  virtual void flush() = 0;
};

// Installs the process-wide logger once; a later logger is dropped and false is returned.
bool install(std::unique_ptr<Logger> logger);
// The facade's maximum level; nothing passes until a logger sets it.
void set_max_level(Level level);
bool passes(Level level);

void write(Level level, std::string_view target, std::string_view message);
inline void error(std::string_view target, std::string_view message) {
  write(Level::Error, target, message);
}
inline void warn(std::string_view target, std::string_view message) {
  write(Level::Warn, target, message);
}
inline void info(std::string_view target, std::string_view message) {
  write(Level::Info, target, message);
}
inline void debug(std::string_view target, std::string_view message) {
  write(Level::Debug, target, message);
}

}  // namespace vesk::desktop::log
