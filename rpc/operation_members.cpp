// The operations' construction, copying, moving, destruction and comparison, compiled once: over
// the 43 methods they make a unit of their own.
#include "rpc/operation.hpp"
#include "rpc/variant_members.hpp"

namespace vesk::rpc {

VESK_RPC_DEFINE_VARIANT_MEMBERS(Operation);

}  // namespace vesk::rpc
