// The messages' and frames' reader and writer, compiled once.
#include "rpc/message.hpp"

namespace vesk::rpc {

VESK_JSON_DEFINE_CODEC(Message);
VESK_JSON_DEFINE_CODEC(Frame);

}  // namespace vesk::rpc
