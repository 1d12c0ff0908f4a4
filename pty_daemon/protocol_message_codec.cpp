// The daemon's messages are read and written in many units: their codec is compiled here once,
// apart from the requests' codec in protocol.cpp, so that neither unit compiles both.
#include "pty_daemon/protocol.hpp"

namespace vesk::pty_daemon {

VESK_JSON_DEFINE_CODEC(Message);

}  // namespace vesk::pty_daemon
