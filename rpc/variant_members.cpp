// The requests', server events' and messages' construction, copying, moving, destruction and
// comparison, compiled once (the operations' are in operation_members.cpp).
#include "rpc/variant_members.hpp"

#include "rpc/message.hpp"

namespace vesk::rpc {

VESK_RPC_DEFINE_VARIANT_MEMBERS(Request);
VESK_RPC_DEFINE_VARIANT_MEMBERS(ServerEvent);
VESK_RPC_DEFINE_VARIANT_MEMBERS(Message);

}  // namespace vesk::rpc
