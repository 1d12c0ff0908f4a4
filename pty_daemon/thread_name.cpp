#include "pty_daemon/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace vesk::pty_daemon {

void name_this_thread(std::string_view name) {
  std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace vesk::pty_daemon
