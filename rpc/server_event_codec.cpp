// The server events' reader and writer, compiled once.
#include "rpc/server_event.hpp"

namespace vesk::rpc {

VESK_JSON_DEFINE_CODEC(ServerEvent);

}  // namespace vesk::rpc
